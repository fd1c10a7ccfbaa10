#!/usr/bin/env bash
# tessaro.exe against the simulated modules of wine_modules.sh (COM3: TQM-5502AI, 2 channels;
# COM4: TQM-5508AI, 8 channels): what it prints, where, and its exit status.
#   cli_test.sh WINE_RUN TESSARO_EXE
set -uo pipefail
wine_run=$1 program=$2
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# run EXPECTED_STATUS ARGUMENT...: the program's data in $out, its messages in $err.
run() {
    local expected=$1 status
    shift
    "$wine_run" "$program" "$@" >"$out" 2>"$err"
    status=$?
    tr -d '\r' <"$out" >"$out.lf" && mv "$out.lf" "$out"
    tr -d '\r' <"$err" >"$err.lf" && mv "$err.lf" "$err"
    if [ "$status" -ne "$expected" ]; then
        fail "tessaro $*: exit $status, expected $expected"
    fi
}
fail() {
    echo "FAIL: $*" >&2
    echo "--- standard output:" >&2; cat "$out" >&2
    echo "--- standard error:" >&2; cat "$err" >&2
    failures=$((failures + 1))
}
# expect FILE PATTERN DESCRIPTION: a line of FILE matches the extended regular expression.
expect() {
    grep -Eq -- "$2" "$1" || fail "$3: no line matches '$2'"
}

run 0 list
expect "$out" '^COM3 +TQM-5502AI +1\.00 +2$' "list shows COM3"
expect "$out" '^COM4 +TQM-5508AI +1\.00 +8$' "list shows COM4"

run 0 read COM3 --format csv
expect "$out" '^port,' "read csv has its header"
expect "$out" '^COM3,0,\+01\.250' "read csv channel 0"
expect "$out" '^COM3,1,-12\.000' "read csv channel 1"

# JSON: the module's text and the number, as a JSON reader sees them.
run 0 read COM3 COM4 -c 1 --format json
python3 - "$out" <<'PY' || fail "read json"
import json, sys
data = json.load(open(sys.argv[1]))
values = {v["port"]: v for v in data["values"]}
assert data["errors"] == [], data
assert values["COM3"]["channel"] == 1 and values["COM3"]["value"] == -12.0, data
assert values["COM3"]["text"] == "-12.000", data
assert values["COM4"]["value"] == 2.0, data
PY

run 0 info COM4
expect "$out" 'TQM-5508AI' "info names the module"
expect "$out" '8' "info gives the channel count"

# A port without a device: the reason, on standard error only, and exit 1.
run 1 read COM9
expect "$err" '^COM9: no such port \(\\\\\.\\COM9 does not exist\)$' "missing port"
[ -s "$out" ] && fail "missing port: data on standard output"

# -o: the data in the file (each watch sample with its unit), nothing on standard output; a
# file that cannot be created fails before any port is opened.
log=$(mktemp -d)
run 0 watch COM3 -n 2 -i 0 --format csv -o "$log/log.csv"
[ -s "$out" ] && fail "-o: data on standard output"
tr -d '\r' <"$log/log.csv" >"$log/log.lf"
expect "$log/log.lf" '^time,port,channel,value,unit,error$' "-o: the file has the header"
expect "$log/log.lf" '^[^,]+Z,COM3,0,\+01\.250,[^,]+,$' "-o: the file has a sample with its unit"
run 1 read COM3 -o "$log/missing/log.csv"
expect "$err" '^tessaro: cannot open the output file .*log\.csv: ' "-o: a file that cannot be created"
rm -rf "$log"

# Usage errors: exit 2, and no serve in the Windows build.
run 2 read COM33
expect "$err" 'COM33' "bad port name"
run 2 serve
expect "$err" '^tessaro: serve is not available in this build' "serve is not a command of tessaro.exe"
run 2 serve --listen 0.0.0.0:9750 COM3

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "tessaro.exe: all cases passed"
