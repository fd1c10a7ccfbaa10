#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with warnings as errors (with the
# consumer projects built against a prefix install), its Debian packages (checked with
# lintian; as root installed, used and purged), then the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then the ThreadSanitizer build of the library and
# simulator tests, then Tessaro.dll with its tests under wine, then a short run of each fuzzer.
# Every module exchange takes 400 ms, so the tests run in parallel; each test process has its
# own port directory and range file. The builds are the presets of CMakePresets.json.
#
#   scripts/run-tests.sh                 every stage, in the order above (what CI runs)
#   scripts/run-tests.sh STAGE...        only these stages, in the order given:
#     quick     build the plain tree (configured only if it never was), run its unit tests
#               (ctest -L unit: a second or so)
#     plain     build the plain tree, run all its tests
#     packages  the Debian packages of the plain tree (built first if need be)
#     asan, tsan, windows, fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

all_stages=(plain packages asan tsan windows fuzz)
usage() {
    echo "usage: $0 [quick|plain|packages|asan|tsan|windows|fuzz]..." >&2
    exit 2
}
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
    case "$stage" in
    quick | plain | packages | asan | tsan | windows | fuzz) ;;
    *) usage ;;
    esac
done

scripts/install-deps.sh --tests

jobs=$(nproc)
test_jobs=${TESSARO_TEST_JOBS:-8}

# configure <preset> <build dir>
configure() {
    mkdir -p "$2"
    cmake --preset "$1" > "$2/configure.log" 2>&1 || { cat "$2/configure.log"; exit 1; }
}

# run_build <preset> <build dir>
run_build() {
    local preset=$1 dir=$2
    echo "=== $dir: configure and build"
    configure "$preset" "$dir"
    cmake --build --preset "$preset" -j "$jobs"
    echo "=== $dir: tests"
    ctest --preset "$preset" -j "$test_jobs"
}

# The quick loop configures only a tree that has never been configured (ninja reconfigures
# by itself when a CMakeLists.txt changes).
stage_quick() {
    [ -f build/build.ninja ] || configure plain build
    cmake --build --preset plain -j "$jobs"
    ctest --preset unit -j "$test_jobs"
}

# Configured for /usr, as the Debian packages are made from it (the tests use their own copy
# of the library and are not affected).
stage_plain() { run_build plain build; }

stage_packages() {
    [ -f build/build.ninja ] || configure plain build
    cmake --build --preset plain -j "$jobs"
    scripts/test-packages.sh build
}

stage_asan() { ASAN_OPTIONS=detect_leaks=1 run_build asan build-asan; }
stage_tsan() { TSAN_OPTIONS=halt_on_error=1 run_build tsan build-tsan; }

# The Windows twin: Tessaro.dll cross-built with mingw-w64, its library tests run under wine
# (in the build's own prefix) against the simulator on the Linux side. The wine server is
# started and warmed before the build and stopped at the end, never inside a CTest pipe.
# Once in a hundred or so runs, wine fails to start a program at all: it exits within
# milliseconds and prints nothing, not even the test program's first line. So the test preset
# tries a failed test a second time (--repeat until-pass:2), which tells such a start from a
# test that fails; a test that fails does so twice and fails the run.
stage_windows() {
    echo "=== build-windows: Tessaro.dll (mingw-w64), tests under wine"
    configure windows build-windows
    trap 'build-windows/wine-run.sh --stop' EXIT
    build-windows/wine-run.sh --start
    cmake --build --preset windows -j "$jobs"
    ctest --preset windows -j "$test_jobs"
    build-windows/wine-run.sh --stop
    trap - EXIT
}

# The fuzzers need clang's libFuzzer: a short run of each on every test run, from the seeds
# kept in tests/fuzz/seeds plus what earlier runs found.
stage_fuzz() {
    local fuzzers=(reply_text_fuzz range_query_fuzz port_name_fuzz catalogue_text_fuzz)
    echo "=== build-fuzz: ${fuzzers[*]}"
    configure fuzz build-fuzz
    cmake --build --preset fuzz -j "$jobs" --target "${fuzzers[@]}"
    local fuzzer
    for fuzzer in "${fuzzers[@]}"; do
        mkdir -p "build-fuzz/corpus/$fuzzer"
        local dict=()
        [ -f "tests/fuzz/${fuzzer%_fuzz}.dict" ] && dict=(-dict="tests/fuzz/${fuzzer%_fuzz}.dict")
        local seeds=()
        [ -d "tests/fuzz/seeds/$fuzzer" ] && seeds=("tests/fuzz/seeds/$fuzzer")
        "build-fuzz/tests/fuzz/$fuzzer" "${dict[@]}" -max_total_time="${TESSARO_FUZZ_SECONDS:-30}" \
            -print_final_stats=1 "build-fuzz/corpus/$fuzzer" "${seeds[@]}" 2>&1 | tail -n 3
    done
}

for stage in "${stages[@]}"; do
    "stage_$stage"
done

if [ $# -eq 0 ]; then
    echo "=== all tests passed"
else
    echo "=== passed: ${stages[*]}"
fi
