#!/usr/bin/env bash
# A program that loads libTessaro.so.1 by its SONAME keeps its RUNPATH ($ORIGIN/../lib) when
# installed into a prefix whose library folder the loader does not search, and carries none
# when installed into /usr (the packages).
#   check_runpath.sh BUILD_DIR WORK_DIR PROGRAM
set -euo pipefail
build=$1 work=$2 program=$3
rm -rf "$work" && mkdir -p "$work"
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH) *Library runpath: \[\(.*\)\]/\1/p'; }

cmake --install "$build" --component tessaro-tools --prefix "$work/prefix" > /dev/null
prefix_runpath=$(runpath "$work/prefix/bin/$program")
case ":$prefix_runpath:" in
*':$ORIGIN/../lib:'*) echo "prefix install: RUNPATH $prefix_runpath" ;;
*) echo "prefix install: RUNPATH '$prefix_runpath' lacks \$ORIGIN/../lib"; exit 1 ;;
esac

DESTDIR=$work/staged cmake --install "$build" --component tessaro-tools --prefix /usr > /dev/null
system_runpath=$(runpath "$work/staged/usr/bin/$program")
if [ -n "$system_runpath" ]; then
    echo "/usr install: RUNPATH $system_runpath"
    exit 1
fi
echo "/usr install: no RUNPATH"
