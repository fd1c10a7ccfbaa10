#!/usr/bin/env bash
# Builds the two Windows ZIPs with cpack and checks what they hold: exactly the expected files;
# every DLL and EXE stripped, with a .gnu_debuglink naming its debug file in the symbols ZIP
# (whose checksum matches), importing nothing but Windows' own DLLs and Tessaro's; Vorlith.exe
# dpi aware. Unpacks both into UNPACK_DIR for the tests that use the ZIP as shipped.
#   check_zips.sh CPACK BUILD_DIR PACKAGE_NAME UNPACK_DIR OBJDUMP OBJCOPY FILES SYMBOL_FILES
#   (FILES and SYMBOL_FILES: comma-separated, sorted paths inside the ZIP's top folder)
set -euo pipefail
cpack=$1 build=$2 package=$3 unpack=$4 objdump=$5 objcopy=$6 files=$7 symbol_files=$8
zip=$build/packages/$package.zip
symbols_zip=$build/packages/$package-symbols.zip
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

rm -f "$zip" "$symbols_zip"
(cd "$build" && "$cpack" -G ZIP > cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
rm -rf "$unpack" && mkdir -p "$unpack/package" "$unpack/symbols"
(cd "$unpack/package" && cmake -E tar xf "$zip")
(cd "$unpack/symbols" && cmake -E tar xf "$symbols_zip")

# Paths below the top folder, which is named after the package.
listing() { (cd "$1/$package" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | paste -sd, -); }
[ -d "$unpack/package/$package" ] || fail "$zip does not unpack into $package/"
[ "$(listing "$unpack/package")" = "$files" ] \
    || fail "$zip holds $(listing "$unpack/package"), not $files"
[ "$(listing "$unpack/symbols")" = "$symbol_files" ] \
    || fail "$symbols_zip holds $(listing "$unpack/symbols"), not $symbol_files"

allowed='^(kernel32|advapi32|user32|gdi32|comctl32|shell32|msvcrt|tessaro|tessaro-c)\.dll$'
IFS=, read -r -a symbols <<< "$symbol_files"
for debug_file in "${symbols[@]}"; do
    binary=${debug_file%.debug}
    shipped=$unpack/package/$package/$binary
    debug=$unpack/symbols/$package/$debug_file
    [ -f "$shipped" ] || { fail "$binary has symbols but is not in $zip"; continue; }
    sections=$("$objdump" -h "$shipped")
    grep -q ' \.debug_' <<< "$sections" && fail "$binary is not stripped"
    grep -q ' \.debug_info ' <<< "$("$objdump" -h "$debug")" || fail "$debug_file holds no .debug_info"
    # .gnu_debuglink: the file name, zero padding to 4 bytes, the file's CRC-32.
    link=$(mktemp) copy=$(mktemp)
    if "$objcopy" --dump-section .gnu_debuglink="$link" "$shipped" "$copy" 2>/dev/null; then
        python3 - "$link" "$debug" "$debug_file" <<'PY' || fail "$binary: its .gnu_debuglink does not match $debug_file"
import sys, zlib
link = open(sys.argv[1], "rb").read()
name = link.split(b"\0", 1)[0].decode()
at = (len(name) + 1 + 3) // 4 * 4  # a PE section may carry padding after the checksum
crc = int.from_bytes(link[at:at + 4], "little")
sys.exit(0 if name == sys.argv[3] and crc == zlib.crc32(open(sys.argv[2], "rb").read()) else 1)
PY
    else
        fail "$binary has no .gnu_debuglink"
    fi
    rm -f "$link" "$copy"
    while read -r dll; do
        grep -Eqi "$allowed" <<< "$dll" || fail "$binary imports $dll"
    done < <("$objdump" -p "$shipped" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

# Vorlith draws for the screen's dpi itself: its manifest (a resource, stored as plain text)
# says so, or Windows would stretch a 96 dpi bitmap of it.
grep -aq '<dpiAware[^>]*>true</dpiAware>' "$unpack/package/$package/Vorlith.exe" \
    || fail "Vorlith.exe's manifest does not declare it dpi aware"

[ $failures -eq 0 ] || exit 1
echo "$zip: $files"
echo "$symbols_zip: $symbol_files"
