#!/usr/bin/env bash
# Installs a build configured for one prefix into another (cmake --install --prefix): nothing
# may land outside the prefix given, and the install must warn that the library, whose
# catalogue path is compiled in, will not find the catalogue there.
#   other_prefix.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
cmake --install "$build" --component libtessaro1 --prefix "$work/other" > "$work/install.log" 2>&1
# CMake wraps the warning's lines at spaces.
if ! tr -s ' \n' '  ' < "$work/install.log" | grep -qF "configure with -DCMAKE_INSTALL_PREFIX=$work/other."; then
    cat "$work/install.log"
    echo "no warning about the compiled-in catalogue path"
    exit 1
fi
test -f "$work/other/etc/tessaro/ai_value_range_info.json"
outside=$(grep -v "^$work/other/" "$build/install_manifest_libtessaro1.txt" || true)
if [ -n "$outside" ]; then
    printf 'installed outside the prefix:\n%s\n' "$outside"
    exit 1
fi
echo "catalogue in $work/other/etc/tessaro, with the warning"
