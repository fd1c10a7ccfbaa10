#!/usr/bin/env bash
# Makes the self-contained wheel from this build's libraries, checks what it holds, installs it
# into a fresh virtual environment (no system site packages, offline: the wheel alone) and
# uses it there against a simulated module from a folder without a catalogue: the C interface,
# the library and the range catalogue must all come from inside the wheel.
#   wheel_test.sh PYTHON MAKE_WHEEL PACKAGE_DIR CATALOGUE WORK_DIR VERSION STRIP LIBRARY...
set -euo pipefail
python=$1 make_wheel=$2 package=$3 catalogue=$4 work=$5 version=$6 strip=$7
shift 7
rm -rf "$work" && mkdir -p "$work/ports" "$work/run"

library_options=()
for library in "$@"; do
    library_options+=(--library "$library")
done
wheel=$("$python" "$make_wheel" --version "$version" --platform linux_x86_64 --package "$package" \
    "${library_options[@]}" --catalogue "$catalogue" --output "$work/dist" --strip "$strip")
echo "wheel: $wheel ($(stat -c %s "$wheel") bytes)"

contents=$("$python" - "$wheel" <<'PYTHON'
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
print("\n".join(name for name in names if not name.startswith("tessaro-") and name.startswith("tessaro/")
                and not name.endswith(".py")))
PYTHON
)
expected="tessaro/ai_value_range_info.json
tessaro/libTessaro.so.1
tessaro/libtessaro-c.so.1
tessaro/py.typed"
if [ "$contents" != "$expected" ]; then
    printf 'the wheel holds besides its modules:\n%s\ninstead of:\n%s\n' "$contents" "$expected"
    exit 1
fi

"$python" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --disable-pip-version-check "$wheel"

"$TESSARO_SIM" --dir "$work/ports" --port COM3 --alias ttyVCP3 --name TQM-5502AI --codes 0A,0B \
    --values +01.250,-12.000 > "$work/sim.log" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -qx ready "$work/sim.log" && break
    sleep 0.05
done

# Nothing of the build tree or the system's packages may help: no catalogue here, no library
# named, no source on the path.
cd "$work/run"
export TESSARO_PORT_DIR=$work/ports
unset PYTHONPATH TESSARO_C_LIBRARY TESSARO_RANGE_FILE TESSARO_DIAGNOSTICS
"$work/venv/bin/python" - "$work/venv" > "$work/out.txt" 2> "$work/err.txt" <<'PYTHON'
import sys
import tessaro

venv = sys.argv[1]
assert tessaro.__file__.startswith(venv), tessaro.__file__
print(tessaro.list_modules())
with tessaro.open("COM3") as module:
    print(module.read_with_units())
print("port,status")
try:
    tessaro.open("COM9")
except tessaro.ModuleNotFound:
    print("COM9,missing")
loaded = sorted({line.split()[-1] for line in open("/proc/self/maps") if "essaro" in line and ".so" in line})
assert all(path.startswith(venv) for path in loaded), loaded
print(len(loaded), "libraries from the wheel")
PYTHON
"$work/venv/bin/python" -m tessaro read COM3 --ranges --format csv >> "$work/out.txt" 2>> "$work/err.txt"

expected="[ModuleInfo(port='COM3', name='TQM-5502AI', firmware='1.00', channels=2)]
[Reading(channel=0, value=1.25, unit='V'), Reading(channel=1, value=-12.0, unit='mA')]
port,status
COM9,missing
2 libraries from the wheel
port,channel,value,unit,minimum,maximum
COM3,0,1.25,V,0,10
COM3,1,-12.0,mA,4,20"
if [ "$(cat "$work/out.txt")" != "$expected" ]; then
    printf 'standard output:\n%s\nexpected:\n%s\nstandard error:\n' "$(cat "$work/out.txt")" "$expected"
    cat "$work/err.txt"
    exit 1
fi
# The library's lines about COM9 went to standard error.
grep -qx 'Failed to connect COM9' "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
cat "$work/out.txt"
