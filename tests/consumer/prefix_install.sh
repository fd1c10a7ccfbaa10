#!/usr/bin/env bash
# Builds the library configured for a prefix of its own and installs it there, as a user does
# with -DCMAKE_INSTALL_PREFIX=P and cmake --install: library, headers, CMake package, .pc and
# the range catalogue under P/etc/tessaro, where this library reads it.
#   prefix_install.sh SOURCE_DIR WORK_DIR GENERATOR CXX_COMPILER [CMAKE_OPTIONS...]
set -euo pipefail
source_dir=$1 work=$2 generator=$3 cxx=$4
shift 4
rm -rf "$work/prefix" && mkdir -p "$work"
cmake -S "$source_dir" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" -DTESSARO_BUILD_TOOL=OFF -DTESSARO_BUILD_TESTS=OFF \
    -DTESSARO_MAN_PAGES=OFF "$@" > "$work/configure.log" || { cat "$work/configure.log"; exit 1; }
# libtessaro-dev holds the C interface's link, header, pkg-config file and CMake target, and
# the API reference when doxygen is there to make it.
targets=(Tessaro TessaroC)
if command -v doxygen > /dev/null; then
    targets+=(api_reference)
fi
cmake --build "$work/build" -j 2 --target "${targets[@]}"
for component in libtessaro1 libtessaro-c1 libtessaro-dev; do
    cmake --install "$work/build" --component "$component"
done
test -f "$work/prefix/etc/tessaro/ai_value_range_info.json"
if command -v doxygen > /dev/null; then
    test -f "$work/prefix/share/doc/libtessaro-dev/html/index.html"
    test -e "$work/prefix/share/man/man3/tessaro_open.3.gz"
fi
outside=$(cat "$work"/build/install_manifest_*.txt | grep -v "^$work/prefix/" || true)
if [ -n "$outside" ]; then
    printf 'installed outside the prefix:\n%s\n' "$outside"
    exit 1
fi
