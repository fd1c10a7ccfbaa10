#!/usr/bin/env bash
# Runs a command while two simulated modules are on COM3 and COM4 of the build's wine prefix:
# tessaro-sim-control runs them on the Linux side, links their COM names into the prefix and
# keeps them as long as this script's connection; they are listed in SERIALCOMM as their
# driver would list them. The same modules as run_c_program.sh sets up on Linux.
#   wine_modules.sh WINE_RUN CONTROL_PORT_FILE COMMAND [ARGUMENT...]
set -euo pipefail
wine_run=$1 port_file=$2
shift 2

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
trap '"$wine_run" reg delete "$key" /v ttyVCP3 /f > /dev/null 2>&1 3>&- || true
      "$wine_run" reg delete "$key" /v ttyVCP4 /f > /dev/null 2>&1 3>&- || true' EXIT
for port in 3 4; do
    "$wine_run" reg add "$key" /v "ttyVCP$port" /t REG_SZ /d "COM$port" /f > /dev/null 3>&-
done
# The command's processes must not keep the connection (and with it the modules) alive.
"$@" 3>&-
