#!/usr/bin/env bash
# Runs the C program's Windows build under wine against two modules that tessaro-sim-control
# simulates on the Linux side (it maps their COM names into the wine prefix) and lists them
# in SERIALCOMM as their driver would. The modules live as long as this script's connection.
#   wine_c_program.sh WINE_RUN PROGRAM CONTROL_PORT_FILE   (from a folder holding the catalogue)
set -euo pipefail
wine_run=$1 program=$2 port_file=$3

hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
hex_list() {
    local out="" item
    for item in "$@"; do out+="${out:+,}$(hex "$item")"; done
    printf '%s' "$out"
}
ask() {
    local answer
    printf '%s\n' "$*" >&3
    read -r answer <&3
    case "$answer" in ok*) ;; *) echo "tessaro-sim-control: $answer" >&2; exit 1 ;; esac
}

# The prefix (and its dosdevices folder, where the modules' COM names go) exists once wine runs.
"$wine_run" --start
exec 3<>"/dev/tcp/127.0.0.1/$(cat "$port_file")"
ask hello
ask module "$(hex COM3)" "$(hex ttyVCP3)" "$(hex TQM-5502AI)" "$(hex 1.00)" \
    "$(hex_list 0A 0B)" "$(hex_list +01.250 -12.000)" 0
ask module "$(hex COM4)" "$(hex ttyVCP4)" "$(hex TQM-5508AI)" "$(hex 1.00)" \
    "$(hex_list 0A 0A 0A 0A 0A 0A 0A 0A)" \
    "$(hex_list +01.000 +02.000 +03.000 +04.000 +05.000 +06.000 +07.000 +08.000)" 0

key='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
trap '"$wine_run" reg delete "$key" /v ttyVCP3 /f > /dev/null 2>&1 || true
      "$wine_run" reg delete "$key" /v ttyVCP4 /f > /dev/null 2>&1 || true' EXIT
for port in 3 4; do
    "$wine_run" reg add "$key" /v "ttyVCP$port" /t REG_SZ /d "COM$port" /f > /dev/null
done
"$wine_run" "$program"
