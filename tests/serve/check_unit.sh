#!/bin/sh
# systemd's own check of tessaro-serve.service, with ExecStart pointed at the program built
# here (systemd-analyze wants it to exist). Any output is a finding: unknown keys only warn.
set -eu
unit=$1
program=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# The man page it names is installed with the package, not here: that line is left out.
sed -e "s|^ExecStart=/usr/bin/tessaro |ExecStart=$program |" -e "/^Documentation=man:/d" "$unit" \
    > "$dir/tessaro-serve.service"
grep -q "^ExecStart=$program serve" "$dir/tessaro-serve.service"
out=$(systemd-analyze verify "$dir/tessaro-serve.service" 2>&1) || { echo "$out"; exit 1; }
if [ -n "$out" ]; then
    echo "$out"
    exit 1
fi
# The hardening, rated offline: a unit that lost its options rates UNSAFE.
systemd-analyze security --offline=true "$dir/tessaro-serve.service" 2>&1 | tail -n 1
systemd-analyze security --offline=true "$dir/tessaro-serve.service" 2>&1 | tail -n 1 | grep -Eq 'OK|SAFE' \
    && ! systemd-analyze security --offline=true "$dir/tessaro-serve.service" 2>&1 | tail -n 1 | grep -q UNSAFE
echo "unit checked"
