#!/usr/bin/env bash
# Installs the package with pip into a fresh virtual environment (offline: the build backend
# comes from the system's site packages) and lists a simulated module through the installed
# copy. Usage: pip_install_test.sh <python3> <package source> <work directory>
set -euo pipefail
python=$1
source=$2
work=$3

rm -rf "$work"
mkdir -p "$work/ports"
# pip builds in the source tree; build a copy so the checkout stays clean.
cp -r "$source" "$work/package"
rm -rf "$work/package/tests"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$work/package"

export TESSARO_PORT_DIR=$work/ports
"$TESSARO_SIM" --port COM3 --alias ttyVCP3 > "$work/sim.log" &
sim=$!
trap 'kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -qx ready "$work/sim.log" && break
    sleep 0.05
done

cp "$TESSARO_TEST_CATALOGUE" "$work/ai_value_range_info.json"
cd "$work" # away from the source, so only the installed copy can be imported
unset PYTHONPATH
output=$("$work/venv/bin/python" -c 'import tessaro; print(tessaro.__file__); print([m.port for m in tessaro.list_modules()])')
echo "$output"
case "$output" in
    "$work/venv/lib/python"*"/site-packages/tessaro/__init__.py"$'\n'"['COM3']") ;;
    *) echo "unexpected output"; exit 1 ;;
esac
