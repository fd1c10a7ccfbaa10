#!/usr/bin/env bash
# The installer under wine, as a user runs it: a silent install (/S) puts every file of the ZIP
# into Program Files\Vorlith, the catalogue where the library reads it, a Start-menu entry and
# the uninstall entry; the installed Vorlith.exe (and tessaro.exe) work against simulated
# modules; the silent uninstall leaves nothing behind. The catalogue is treated as a conffile:
# one the user changed stays at uninstall, and one that was there before is never touched.
#   installer_test.sh SETUP PACKAGE_DIR WORK_DIR WINE_RUN CONTROL_PORT_FILE WINE_PREFIX VERSION
set -euo pipefail
setup=$1 package=$2 work=$3 wine_run=$4 port_file=$5 prefix=$6 version=$7
here=$(cd "$(dirname "$0")" && pwd)
drive=$prefix/drive_c
folder="$drive/Program Files/Vorlith"
catalogue=$drive/windows/ai_value_range_info.json
shortcut="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Vorlith.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vorlith'
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
wine() { "$wine_run" "$@" 3>&-; }

# Every file and folder of the C: drive but the temporary folders (where the uninstaller copies
# itself to run), with the uninstall entry.
snapshot() {
    (cd "$drive" && find . -path '*/[Tt]emp' -prune -o -print | LC_ALL=C sort)
    wine reg query "$key" 2>/dev/null || true
}
uninstall() {
    wine 'C:\Program Files\Vorlith\Uninstall.exe' /S
    # It runs from a copy of itself in the temporary folder and returns at once.
    local tries=0
    while [ -e "$folder" ] && [ $tries -lt 600 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -e "$folder" ] && fail "the uninstaller left $folder: $(cd "$folder" && find . | paste -sd' ')"
    return 0
}
install() {
    wine "$setup" /S || fail "setup /S exited with $?"
    [ -f "$folder/Uninstall.exe" ] || { fail "setup /S installed nothing"; exit 1; }
}

rm -rf "$work" && mkdir -p "$work"
# What an interrupted earlier run may have left.
rm -rf "$folder" "$catalogue" "$shortcut"
wine reg delete "$key" /f > /dev/null 2>&1 || true
before=$(snapshot)

echo "--- install, use, uninstall"
install
expected=$( (cd "$package" && find . -type f; echo ./Uninstall.exe) | LC_ALL=C sort)
actual=$(cd "$folder" && find . -type f | LC_ALL=C sort)
[ "$actual" = "$expected" ] || fail "Program Files\\Vorlith holds"$'\n'"$actual"$'\n'"instead of"$'\n'"$expected"
cmp -s "$catalogue" "$package/ai_value_range_info.json" || fail "the catalogue is not at C:\\Windows"
[ -f "$shortcut" ] || fail "no Start-menu entry"
entry=$(wine reg query "$key" | tr -d '\r')
for value in "DisplayVersion    REG_SZ    $version" "Publisher    REG_SZ    The Tessaro developers" \
             "UninstallString    REG_SZ    \"C:\\Program Files\\Vorlith\\Uninstall.exe\"" \
             "CatalogueInstalled    REG_DWORD    0x1"; do
    grep -qF "$value" <<< "$entry" || fail "the uninstall entry lacks $value: $entry"
done

# The installed programs against simulated modules on COM3 and COM4.
shot='Z:'${work//\//\\}'\shot.bmp'
cat > "$work/use.sh" <<USE
#!/bin/sh
set -e
'$wine_run' 'C:\\Program Files\\Vorlith\\Vorlith.exe' --demo-screenshot '$shot' > '$work/vorlith.log'
if [ -f '$folder/tessaro.exe' ]; then
    '$wine_run' 'C:\\Program Files\\Vorlith\\tessaro.exe' list > '$work/list.log'
fi
USE
chmod +x "$work/use.sh"
"$here/../wine_modules.sh" "$wine_run" "$port_file" "$work/use.sh" || fail "the installed programs failed"
# The demonstration searches the first two ports of the list, which holds wine's own COM1
# before COM3 and COM4 when the prefix maps one: COM3's module is always among them.
vorlith_output=$(tr -d '\r' < "$work/vorlith.log")
grep -qxF "Device name: TQM-5502AI, length: 10" <<< "$vorlith_output" \
    || fail "Vorlith.exe did not read COM3's module:"$'\n'"$vorlith_output"
# The client area at 96 dpi: width and height at bytes 18 to 25 of the BMP.
size=$(od -An -tu4 -j18 -N8 "$work/shot.bmp" 2>/dev/null | xargs)
[ "$size" = "877 537" ] || fail "Vorlith.exe's window is $size, not 877 537"
if [ -f "$folder/tessaro.exe" ]; then
    list_output=$(tr -d '\r' < "$work/list.log")
    for port in COM3 COM4; do
        grep -q "^$port " <<< "$list_output" || fail "tessaro.exe list did not list $port"
    done
fi

uninstall
[ "$(snapshot)" = "$before" ] || fail "the uninstaller left:"$'\n'"$(diff <(echo "$before") <(snapshot))"

echo "--- a catalogue the user changed stays"
install
echo '{}' > "$catalogue"
uninstall
[ "$(cat "$catalogue" 2>/dev/null)" = "{}" ] || fail "the user's changed catalogue went"
rm -f "$catalogue"
[ "$(snapshot)" = "$before" ] || fail "the uninstaller left:"$'\n'"$(diff <(echo "$before") <(snapshot))"

echo "--- a catalogue that was there before is the user's"
echo '{"mine": true}' > "$catalogue"
install
[ "$(cat "$catalogue")" = '{"mine": true}' ] || fail "setup replaced the user's catalogue"
wine reg query "$key" /v CatalogueInstalled > /dev/null 2>&1 && fail "setup claimed the user's catalogue"
uninstall
[ "$(cat "$catalogue" 2>/dev/null)" = '{"mine": true}' ] || fail "the uninstaller removed the user's catalogue"
rm -f "$catalogue"
[ "$(snapshot)" = "$before" ] || fail "the uninstaller left:"$'\n'"$(diff <(echo "$before") <(snapshot))"

[ $failures -eq 0 ] || exit 1
echo "installed, used and removed: $(basename "$setup")"
