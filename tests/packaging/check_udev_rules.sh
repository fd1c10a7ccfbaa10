#!/usr/bin/env bash
# Checks the udev rules files given: every rule line must be a comma-separated list of
# KEY[{attribute}] OPERATOR "value" (a missing comma or quote fails here, though the udev of
# Debian 12 accepts some such lines silently); then, as root, udevadm itself parses them in a
# private mount namespace where they stand in for /etc/udev/rules.d, and must report nothing.
#   check_udev_rules.sh RULES_FILE...
set -euo pipefail

item='[A-Z_]+(\{[^}]+\})?[[:space:]]*(==|!=|\+=|-=|:=|=)[[:space:]]*"[^"]*"'
failed=0
for file in "$@"; do
    line_number=0
    while IFS= read -r line; do
        line_number=$((line_number + 1))
        [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
        if ! [[ $line =~ ^$item([[:space:]]*,[[:space:]]*$item)*[[:space:]]*$ ]]; then
            echo "$file:$line_number: not a rule: $line"
            failed=1
        fi
    done < "$file"
done
[ "$failed" -eq 0 ] || exit 1
echo "syntax: $# files of rules"

if [ "$(id -u)" -ne 0 ] || ! command -v unshare > /dev/null || ! command -v udevadm > /dev/null; then
    echo "udevadm parse skipped: needs root, unshare and udevadm"
    exit 0
fi
rules=$(mktemp -d)
trap 'rm -rf "$rules"' EXIT
cp "$@" "$rules/"
device=$(find /sys/class/tty -mindepth 1 -maxdepth 1 | head -n 1)
output=$(unshare --mount sh -c 'mount --bind "$1" /etc/udev/rules.d && udevadm test "$2" 2>&1' sh "$rules" "$device") \
    || { echo "$output"; exit 1; }
for file in "$@"; do
    name=$(basename "$file")
    if ! grep -qx "Reading rules file: /etc/udev/rules.d/$name" <<< "$output"; then
        echo "udevadm did not read $name:"
        echo "$output" | head -n 20
        exit 1
    fi
    if grep -E "^/etc/udev/rules.d/$name:[0-9]+ " <<< "$output"; then
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1
echo "udevadm parse: no complaint about $*"
