#!/usr/bin/env bash
# Makes the Windows wheel from the cross build's DLLs and checks that it holds the package with
# tessaro-c.dll, Tessaro.dll and the range catalogue beside it, tagged for 64-bit Windows, and
# that the DLLs need nothing but Windows' own.
#   check_wheel.sh PYTHON MAKE_WHEEL PACKAGE_DIR CATALOGUE OUTPUT_DIR VERSION STRIP OBJDUMP DLL...
set -euo pipefail
python=$1 make_wheel=$2 package=$3 catalogue=$4 output=$5 version=$6 strip=$7 objdump=$8
shift 8
library_options=()
for dll in "$@"; do
    library_options+=(--library "$dll")
done
rm -rf "$output"
wheel=$("$python" "$make_wheel" --version "$version" --platform win_amd64 --package "$package" \
    "${library_options[@]}" --catalogue "$catalogue" --output "$output" --strip "$strip")
case $(basename "$wheel") in
    "tessaro-$version-py3-none-win_amd64.whl") ;;
    *) echo "unexpected wheel name: $wheel"; exit 1 ;;
esac
"$python" - "$wheel" "$package" <<'PYTHON'
import pathlib, sys, zipfile
wheel, package = sys.argv[1], pathlib.Path(sys.argv[2])
names = set(zipfile.ZipFile(wheel).namelist())
modules = {f"tessaro/{path.name}" for path in package.glob("*.py")}
expected = modules | {"tessaro/py.typed", "tessaro/tessaro-c.dll", "tessaro/Tessaro.dll",
                      "tessaro/ai_value_range_info.json"}
info = {name for name in names if name.startswith("tessaro-")}
missing, extra = expected - (names - info), (names - info) - expected
if missing or extra:
    sys.exit(f"{wheel}: missing {sorted(missing)}, unexpected {sorted(extra)}")
tags = zipfile.ZipFile(wheel).read(next(n for n in info if n.endswith("/WHEEL"))).decode()
if "Tag: py3-none-win_amd64" not in tags:
    sys.exit(f"{wheel}: WHEEL says {tags!r}")
print(f"{wheel}: {len(names)} entries, the package with its DLLs and catalogue")
PYTHON
# Only Windows' own DLLs and each other: nothing of mingw's runtime that a Windows machine lacks.
mkdir -p "$output/unpacked"
(cd "$output/unpacked" && "$python" -m zipfile -e "$wheel" .)
for dll in "$output"/unpacked/tessaro/*.dll; do
    imports=$("$objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    for name in $imports; do
        case $name in
            kernel32.dll | advapi32.dll | msvcrt.dll | tessaro.dll | api-ms-win-*) ;;
            *) echo "$(basename "$dll") needs $name"; exit 1 ;;
        esac
    done
    echo "$(basename "$dll"): imports $(echo $imports)"
done
