#!/usr/bin/env bash
# Builds everything and runs every test: the plain build with warnings as errors (with the
# consumer projects built against a prefix install), its Debian packages (checked with
# lintian; as root installed, used and purged), then the AddressSanitizer +
# UndefinedBehaviorSanitizer build, then the ThreadSanitizer build of the library and
# simulator tests, then Tessaro.dll with its tests under wine. Every module exchange takes
# 400 ms, so the tests run in parallel; each test process has its own port directory and range
# file.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --tests

jobs=$(nproc)
test_jobs=${TESSARO_TEST_JOBS:-8}

run_build() {
    local dir=$1
    shift
    echo "=== $dir: configure and build"
    mkdir -p "$dir"
    cmake -S . -B "$dir" -G Ninja -DTESSARO_WERROR=ON "$@" > "$dir/configure.log" 2>&1 \
        || { cat "$dir/configure.log"; exit 1; }
    cmake --build "$dir" -j "$jobs"
    echo "=== $dir: tests"
    (cd "$dir" && ctest -j "$test_jobs" --output-on-failure --timeout 600)
}

# Configured for /usr, as the Debian packages are made from it (the tests use their own copy
# of the library and are not affected).
run_build build -DCMAKE_INSTALL_PREFIX=/usr
scripts/test-packages.sh build
ASAN_OPTIONS=detect_leaks=1 \
    run_build build-asan -DTESSARO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS=halt_on_error=1 \
    run_build build-tsan -DTESSARO_SANITIZE=thread -DTESSARO_BUILD_TOOL=OFF -DCMAKE_BUILD_TYPE=Debug

# The Windows twin: Tessaro.dll cross-built with mingw-w64, its library tests run under wine
# (in the build's own prefix) against the simulator on the Linux side. The wine server is
# started and warmed before the build and stopped at the end, never inside a CTest pipe.
echo "=== build-windows: Tessaro.dll (mingw-w64), tests under wine"
mkdir -p build-windows
cmake -S . -B build-windows -G Ninja --toolchain cmake/mingw-w64-x86_64.cmake -DTESSARO_WERROR=ON \
    > build-windows/configure.log 2>&1 || { cat build-windows/configure.log; exit 1; }
trap 'build-windows/wine-run.sh --stop' EXIT
build-windows/wine-run.sh --start
cmake --build build-windows -j "$jobs"
# Once in a hundred or so runs, wine fails to start a program at all: it exits within
# milliseconds and prints nothing, not even the test program's first line. A second try tells
# such a start from a test that fails; a test that fails does so twice and fails the run.
(cd build-windows && ctest -j "$test_jobs" --output-on-failure --timeout 600 --repeat until-pass:2)
build-windows/wine-run.sh --stop
trap - EXIT

# The fuzzers need clang's libFuzzer: a short run of each on every test run, from the seeds
# kept in tests/fuzz/seeds plus what earlier runs found.
fuzzers=(reply_text_fuzz range_query_fuzz port_name_fuzz catalogue_text_fuzz)
echo "=== build-fuzz: ${fuzzers[*]}"
mkdir -p build-fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESSARO_BUILD_TOOL=OFF > build-fuzz/configure.log 2>&1 \
    || { cat build-fuzz/configure.log; exit 1; }
cmake --build build-fuzz -j "$jobs" --target "${fuzzers[@]}"
for fuzzer in "${fuzzers[@]}"; do
    mkdir -p "build-fuzz/corpus/$fuzzer"
    dict=()
    [ -f "tests/fuzz/${fuzzer%_fuzz}.dict" ] && dict=(-dict="tests/fuzz/${fuzzer%_fuzz}.dict")
    seeds=()
    [ -d "tests/fuzz/seeds/$fuzzer" ] && seeds=("tests/fuzz/seeds/$fuzzer")
    "build-fuzz/tests/fuzz/$fuzzer" "${dict[@]}" -max_total_time="${TESSARO_FUZZ_SECONDS:-30}" \
        -print_final_stats=1 "build-fuzz/corpus/$fuzzer" "${seeds[@]}" 2>&1 | tail -n 3
done

echo "=== all tests passed"
