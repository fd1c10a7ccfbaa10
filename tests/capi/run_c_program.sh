#!/bin/sh
# Runs a C program against two simulated modules in a port directory of its own.
#   run_c_program.sh PROGRAM TESSARO_SIM [ARGUMENT...]   (from a folder holding the range catalogue)
set -eu
program=$1 simulator=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaro-c-program.XXXXXX")
sim_pid=""
trap '[ -n "$sim_pid" ] && { kill "$sim_pid"; wait "$sim_pid" || true; }; rm -rf "$work"' EXIT
"$simulator" --dir "$work/ports" \
    --port COM3 --alias ttyVCP3 --name TQM-5502AI --firmware 1.00 --codes 0A,0B --values +01.250,-12.000 \
    --port COM4 --alias ttyVCP4 --name TQM-5508AI > "$work/simulator.log" 2>&1 &
sim_pid=$!
tries=0
until grep -qx ready "$work/simulator.log"; do
    if [ $tries -ge 100 ] || ! kill -0 "$sim_pid" 2>/dev/null; then
        cat "$work/simulator.log"
        exit 1
    fi
    sleep 0.1
    tries=$((tries + 1))
done
TESSARO_PORT_DIR=$work/ports "$program" "$@"
