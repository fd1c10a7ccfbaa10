#!/usr/bin/env bash
# Builds a consumer program against a prefix install of Tessaro, the way an integrator does
# (through the CMake package, or with the compiler flags pkg-config gives), runs it against a
# simulated module and checks what it printed. The C++ consumer (cmake, pkg-config) prints the
# version from the installed version header and both channels' ranges from the installed range
# catalogue; the C consumer (c-cmake, c-pkg-config: Tessaro::TessaroC, tessaro-c.pc) lists the
# module and prints each channel's value with its range.
#   consumer_test.sh cmake|pkg-config|c-cmake|c-pkg-config PREFIX WORK_DIR SIMULATOR VERSION GENERATOR CXX_COMPILER
set -euo pipefail
mode=$1 prefix=$2 work=$3 simulator=$4 version=$5 generator=$6 cxx=$7
project=$(cd "$(dirname "$0")/project" && pwd)
c_project=$(cd "$(dirname "$0")/c_project" && pwd)
rm -rf "$work" && mkdir -p "$work/ports"
pkg_config_path() {
    echo "$prefix"/lib/pkgconfig "$prefix"/lib/*/pkgconfig | tr ' ' :
}
expected="Tessaro $version (${version%.*})
channel 0: 0A 0 to 10 V
channel 1: 0B 4 to 20 mA"

case $mode in
cmake)
    cmake -S "$project" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_PREFIX_PATH="$prefix" > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/build"
    consumer=$work/build/consumer
    ;;
pkg-config)
    PKG_CONFIG_PATH=$(pkg_config_path)
    export PKG_CONFIG_PATH
    libdir=$(pkg-config --variable=libdir tessaro)
    # shellcheck disable=SC2046 # the flags are words
    "$cxx" -std=c++17 -Wall -Wextra -Werror -o "$work/consumer" "$project/consumer.cpp" \
        $(pkg-config --cflags --libs tessaro) -Wl,-rpath,"$libdir"
    consumer=$work/consumer
    ;;
c-cmake)
    cmake -S "$c_project" -B "$work/build" -G "$generator" \
        -DCMAKE_PREFIX_PATH="$prefix" > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/build"
    consumer=$work/build/c_consumer
    ;;
c-pkg-config)
    PKG_CONFIG_PATH=$(pkg_config_path)
    export PKG_CONFIG_PATH
    libdir=$(pkg-config --variable=libdir tessaro-c)
    # shellcheck disable=SC2046 # the flags are words
    cc -std=c99 -Wall -Wextra -Werror -pedantic-errors -o "$work/c_consumer" "$c_project/c_consumer.c" \
        $(pkg-config --cflags --libs tessaro-c) -Wl,-rpath,"$libdir"
    consumer=$work/c_consumer
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

"$simulator" --dir "$work/ports" --port COM3 --alias ttyVCP3 --name TQM-5502AI --codes 0A,0B \
    --values +01.250,-12.000 > "$work/simulator.log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -qx ready "$work/simulator.log" && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/simulator.log"; exit 1; }
    sleep 0.1
done

case $mode in
c-*)
    expected="COM3: TQM-5502AI firmware 1.00, 2 channels
channel 0: 1.25 V (0 to 10)
channel 1: -12 mA (4 to 20)"
    ;;
esac
actual=$(TESSARO_PORT_DIR=$work/ports "$consumer" COM3) || { echo "$actual"; exit 1; }
if [ "$actual" != "$expected" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$actual"
    exit 1
fi
echo "$actual"
