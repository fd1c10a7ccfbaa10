#!/usr/bin/env bash
# Makes the Debian packages from a build tree configured with -DCMAKE_INSTALL_PREFIX=/usr and
# checks them with lintian; then, as root, installs them, uses the installed copies against
# simulated modules with the installed range catalogue, and purges them again, leaving the
# machine as it was.
#   scripts/test-packages.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
build=$(cd "${1:-build}" && pwd)
packages=(libtessaro1 libtessaro-dev vorlith tessaro-tools libtessaro-c1 python3-tessaro)

echo "=== packages: cpack"
rm -rf "$build/packages"
(cd "$build" && cpack --config CPackConfig.cmake > "$build/cpack.log" 2>&1) || { cat "$build/cpack.log"; exit 1; }
debs=("$build"/packages/*.deb)
for deb in "${debs[@]}"; do
    echo "$(basename "$deb"): $(dpkg-deb -c "$deb" | grep -vc '/$') files"
done

echo "=== packages: lintian (errors fail, warnings listed)"
lintian_status=0
lintian --fail-on error "${debs[@]}" > "$build/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$build/lintian.log" || echo "no tags"
[ "$lintian_status" -eq 0 ] || { echo "lintian reports errors"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    echo "=== packages: install test SKIPPED (not root: apt-get install needs root)"
    exit 0
fi
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
        echo "=== packages: install test SKIPPED ($package is installed on this machine and is" \
             "left alone; 'apt-get purge ${packages[*]}' to allow the test)"
        exit 0
    fi
done

# Whatever apt would install besides ours is purged again too.
extras=$(apt-get install -s --no-install-recommends "${debs[@]}" 2>/dev/null |
    awk '/^Inst /{print $2}' | grep -vxF -f <(printf '%s\n' "${packages[@]}") || true)
work=$(mktemp -d "$build/package-test.XXXXXX")
sim_pid=""
clean_up() {
    [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null || true; }
    echo "=== packages: purge"
    # shellcheck disable=SC2086 # extras are words
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
        "${packages[@]}" $extras > "$work/purge.log" 2>&1 || cat "$work/purge.log"
    if [ -e /etc/tessaro ] || [ -e /usr/lib/udev/rules.d/70-tessaro.rules ] \
        || [ -e /usr/lib/python3/dist-packages/tessaro ]; then
        echo "purge left files behind"
        exit 1
    fi
    rm -rf "$work"
}
trap clean_up EXIT

echo "=== packages: apt-get install${extras:+ (with $extras)}"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 \
    "${debs[@]}" > "$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

echo "=== packages: installed files (conffile, man pages, API reference, no RUNPATH, stripped, udev rules)"
for page in tessaro_open tessaro_list_module_info tessaro_c.h EApiAIGetDevice; do
    test -e "/usr/share/man/man3/$page.3.gz" || { echo "no man page $page(3)"; exit 1; }
done
test -f /usr/share/doc/libtessaro-dev/html/index.html || { echo "no HTML API reference"; exit 1; }
dpkg-query -W -f='${Conffiles}\n' libtessaro1 | grep -q ' /etc/tessaro/ai_value_range_info.json ' \
    || { echo "the catalogue is not a conffile"; exit 1; }
programs=$(dpkg -L "${packages[@]}" | grep '^/usr/bin/.')
for program in $programs; do
    test -f "/usr/share/man/man1/$(basename "$program").1.gz" || { echo "no man page for $program"; exit 1; }
done
for binary in $programs $(dpkg -L libtessaro1 libtessaro-c1 | grep -E '/lib(Tessaro|tessaro-c)\.so\.1$'); do
    if readelf -d "$binary" | grep -Eq 'RPATH|RUNPATH'; then
        echo "$binary has a RUNPATH"
        exit 1
    fi
    if readelf -S "$binary" | grep -q '\.debug_'; then
        echo "$binary is not stripped"
        exit 1
    fi
done
tests/packaging/check_udev_rules.sh /usr/lib/udev/rules.d/70-tessaro.rules \
    /usr/share/doc/libtessaro1/examples/99-tessaro-com-names.rules
# A device path given for a port is answered with the rules files just installed.
device_path_sentence=$(/usr/bin/tessaro read /dev/ttyUSB0 2>&1 || true)
for rules in /usr/lib/udev/rules.d/70-tessaro.rules /usr/share/doc/libtessaro1/examples/99-tessaro-com-names.rules; do
    if ! grep -qF "$rules" <<< "$device_path_sentence" || ! test -f "$rules"; then
        echo "tessaro read /dev/ttyUSB0 does not name the installed $rules: $device_path_sentence"
        exit 1
    fi
done

echo "=== packages: shell completion of the installed tessaro"
test -f /usr/share/zsh/vendor-completions/_tessaro || { echo "no zsh completion"; exit 1; }
tests/cli/completion_test.sh /usr/bin/tessaro /usr/share/bash-completion/completions/tessaro

echo "=== packages: the installed programs against simulated modules"
cd "$work" # nothing here for the library to read instead of the installed catalogue
mkdir ports
/usr/bin/tessaro-sim --dir ports \
    --port COM1 --alias ttyVCP1 --name TQM-5502AI --codes 0A,0B \
    --port COM2 --alias ttyVCP2 --name TQM-5508AI > simulator.log 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -qx ready simulator.log && break
    kill -0 "$sim_pid" 2>/dev/null || { cat simulator.log; exit 1; }
    sleep 0.1
done
export TESSARO_PORT_DIR=$work/ports

/usr/bin/tessaro-identify COM1 COM2 | tee identify.txt
if ! grep -Eq '^  name +TQM-5502AI$' identify.txt || ! grep -Eq '^  name +TQM-5508AI$' identify.txt; then
    echo "tessaro-identify did not name both modules"
    exit 1
fi

# The command line, as installed: a CSV read of both modules, one row per channel (2 + 8).
/usr/bin/tessaro read COM1 COM2 --format csv > tessaro-read.csv
rows=$(tail -n +2 tessaro-read.csv | wc -l)
echo "tessaro read COM1 COM2 --format csv: $rows rows"
[ "$rows" -eq 10 ] || { cat tessaro-read.csv; echo "the installed tessaro did not read all 10 channels"; exit 1; }

# The Python package and the C interface, as installed: found on the system's paths alone.
modules=$(env -u PYTHONPATH -u TESSARO_C_LIBRARY /usr/bin/python3 -c \
    "import tessaro; print([(m.port, m.name) for m in tessaro.list_modules()])")
echo "python3 -c 'import tessaro; print(tessaro.list_modules())': $modules"
[ "$modules" = "[('COM1', 'TQM-5502AI'), ('COM2', 'TQM-5508AI')]" ] \
    || { echo "the installed Python package did not list both modules"; exit 1; }
cat > read_values.c <<'C'
#include <stdio.h>
#include <tessaro_c.h>
int main(void) {
    tessaro_module module;
    double values[8];
    uint32_t count = 0;
    if (tessaro_open("COM2", &module, NULL) != TESSARO_STATUS_SUCCESS) return 1;
    tessaro_status status = tessaro_read_values(module, values, 8, &count);
    tessaro_close(module);
    printf("%u channels, channel 7: %g\n", (unsigned)count, values[7]);
    return status == TESSARO_STATUS_SUCCESS && count == 8 && values[7] == 8.0 ? 0 : 1;
}
C
cc -std=c99 -Wall -Wextra -pedantic-errors read_values.c -ltessaro-c -o read_values
./read_values || { echo "a C99 program built against libtessaro-dev could not read COM2"; exit 1; }

mkdir -m 700 runtime
XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen \
    /usr/bin/vorlith --demo-screenshot "$work/vorlith.png" > vorlith.txt 2> vorlith-errors.txt \
    || { cat vorlith.txt vorlith-errors.txt; exit 1; }
# Ranges come from the installed catalogue: 0A is 0~10V, 0B 4~20mA.
if ! grep -qx 'Get range: 0~10V' vorlith.txt || ! grep -qx 'Get range: 4~20mA' vorlith.txt \
    || [ ! -s vorlith.png ]; then
    cat vorlith.txt vorlith-errors.txt
    echo "vorlith did not show the catalogue's ranges"
    exit 1
fi
echo "vorlith: $(grep -c '^Get range: ' vorlith.txt) ranges read, screenshot saved"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

echo "=== packages: building against libtessaro-dev (CMake package, pkg-config)"
version=$(dpkg-query -W -f='${Version}' libtessaro-dev)
for mode in cmake pkg-config c-cmake c-pkg-config; do
    "$repo/tests/consumer/consumer_test.sh" "$mode" /usr "$work/consumer-$mode" /usr/bin/tessaro-sim \
        "$version" Ninja c++ > "$work/consumer-$mode.log" 2>&1 \
        || { cat "$work/consumer-$mode.log"; exit 1; }
    echo "$mode: built, read both channels' ranges"
done
echo "=== packages: passed in ${SECONDS} s (purge follows)"
