#!/usr/bin/env bash
# Builds a program against the unpacked Windows ZIP the way its README tells each kind of
# developer, runs it under wine beside the ZIP's DLLs against the simulated modules of
# wine_modules.sh, and checks what it printed. The ZIP's Tessaro.dll reads its catalogue from
# C:\Windows, where the README says to copy it: the test puts it there and removes it again.
#   zip_program.sh MODE PACKAGE_DIR WORK_DIR WINE_RUN CONTROL_PORT_FILE WINE_PREFIX SOURCE_DIR VERSION
# MODE:
#   msvc       tests/capi/c_program.c in Visual Studio's mode: clang for the MSVC target, lld-link,
#              tessaro-c.lib (in place of Microsoft's CRT, msvcrt.dll and msvc_entry.c)
#   mingw-c    tests/capi/c_program.c with the README's mingw gcc command
#   mingw-c++  tests/consumer/project/consumer.cpp with the README's mingw g++ command
#   cmake      tests/consumer/project with the README's CMake command (the ZIP's CMake package)
set -euo pipefail
mode=$1 package=$2 work=$3 wine_run=$4 port_file=$5 prefix=$6 source=$7 version=$8
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"

# A command line of the README: the indented line that starts with $1, without its CR.
readme_command() {
    local readme line
    readme=$(tr -d '\r' < "$package/README.txt")
    line=$(grep -m1 "^    $1 " <<< "$readme") \
        || { echo "README.txt has no command line starting with '$1'" >&2; exit 1; }
    printf '%s\n' "${line#    }"
}
# Runs a README command from the package folder, with the README's placeholders replaced
# (FROM=TO pairs, replaced in the line before it is split into words).
run_readme_command() {
    local line pair
    line=$(readme_command "$1")
    shift
    for pair in "$@"; do
        line=${line//"${pair%%=*}"/"${pair#*=}"}
    done
    local -a words
    read -r -a words <<< "$line"
    echo "+ ${words[*]}"
    (cd "$package" && "${words[@]}")
}

c_program=$source/tests/capi/c_program.c
consumer=$source/tests/consumer/project
case $mode in
msvc)
    msvc=(clang --target=x86_64-pc-windows-msvc)
    # Microsoft's headers are not in Debian either: mingw-w64's C headers in MSVC mode, with
    # the plain msvcrt.dll printf.
    "${msvc[@]}" -std=c99 -Wall -Wextra -Werror -pedantic-errors -D__USE_MINGW_ANSI_STDIO=0 \
        -isystem /usr/x86_64-w64-mingw32/include -I"$package/include" -c "$c_program" -o "$work/c_program.obj"
    "${msvc[@]}" -Wall -Wextra -Werror -c "$here/msvc_entry.c" -o "$work/msvc_entry.obj"
    lld-link /nologo /subsystem:console /nodefaultlib /out:"$work/c_program.exe" "$work/c_program.obj" \
        "$work/msvc_entry.obj" "$package/lib/tessaro-c.lib" /usr/x86_64-w64-mingw32/lib/libmsvcrt.a
    imports=$(x86_64-w64-mingw32-objdump -p "$work/c_program.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | paste -sd' ')
    [ "$imports" = "msvcrt.dll tessaro-c.dll" ] || { echo "c_program.exe imports $imports" >&2; exit 1; }
    program=(c_program.exe)
    ;;
mingw-c)
    run_readme_command x86_64-w64-mingw32-gcc-posix "myprogram.c=$c_program" "myprogram.exe=$work/c_program.exe"
    program=(c_program.exe)
    ;;
mingw-c++)
    run_readme_command x86_64-w64-mingw32-g++-posix "myprogram.cpp=$consumer/consumer.cpp" "myprogram.exe=$work/consumer.exe"
    program=(consumer.exe COM3)
    ;;
cmake)
    run_readme_command cmake "<this folder>=$package" "-S .=-S $consumer" "-B build=-B $work/build" > "$work/configure.log" \
        || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/build"
    cp "$work/build/consumer.exe" "$work/"
    program=(consumer.exe COM3)
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac

cp "$package/Tessaro.dll" "$package/tessaro-c.dll" "$work/"
catalogue=$prefix/drive_c/windows/ai_value_range_info.json
[ -e "$catalogue" ] && { echo "$catalogue is there already: another test left it" >&2; exit 1; }
trap 'rm -f "$catalogue"' EXIT
cp "$package/ai_value_range_info.json" "$catalogue"

output=$(cd "$work" && "$here/../wine_modules.sh" "$wine_run" "$port_file" "$wine_run" "${program[@]}" | tr -d '\r') \
    || { echo "$output"; echo "${program[0]} failed" >&2; exit 1; }
echo "$output"
case ${program[0]} in
c_program.exe)
    grep -qx "every check held" <<< "$output" || exit 1
    ;;
consumer.exe)
    expected="Tessaro $version (${version%.*})
channel 0: 0A 0 to 10 V
channel 1: 0B 4 to 20 mA"
    [ "$output" = "$expected" ] || { printf 'expected:\n%s\n' "$expected"; exit 1; }
    ;;
esac
