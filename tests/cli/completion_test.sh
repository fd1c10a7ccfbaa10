#!/usr/bin/env bash
# tessaro's bash completion, sourced into bash after bash-completion as a user's shell does, and
# asked what it offers: every command and option the program's help lists (read from the help
# here, on its own), an option's values, and the COM names of the port directory.
#   completion_test.sh TESSARO BASH_COMPLETION
set -u
program=$1
script=$2
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || exit 1
# shellcheck disable=SC1090
source "$script" || exit 1
failures=0

# Completes a command line whose last word is being typed: the candidates, sorted, one a line.
offers() {
    COMP_WORDS=(tessaro "$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tessaro tessaro "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    if [ ${#COMPREPLY[@]} -gt 0 ]; then
        printf '%s\n' "${COMPREPLY[@]}" | sort -u
    fi
}

# expect WANTED WORDS...: the candidates for WORDS are exactly WANTED (words, any order).
expect() {
    local wanted got
    wanted=$(printf '%s\n' $1 | sed '/^$/d' | sort -u)
    shift
    got=$(offers "$@")
    if [ "$got" != "$wanted" ]; then
        echo "FAIL: tessaro $*<TAB>"
        echo "  wanted: $(echo $wanted)"
        echo "  got:    $(echo $got)"
        failures=$((failures + 1))
    fi
}

# The help's commands, and the option names of a help text (-c,--channel CH: -c and --channel).
commands=$("$program" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } /^$/ { on = 0 }')
options_of() { "$program" "$@" --help | awk '/^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'; }
[ -n "$commands" ] || { echo "FAIL: no commands in $program --help"; exit 1; }

expect "$commands" ""
expect "$(echo "$commands" | grep '^s')" s
expect "$(options_of)" -
for command in $commands; do
    expect "$(options_of "$command")" "$command" -
done

# Option values: the choices the help names, whichever side of the command the option is on.
expect "text csv json" --format ""
expect "json" read COM1 --format j
expect "text csv json" --format json list --format ""
expect "$commands" --format json ""
expect "" watch COM1 -c ""

# Port names: the COM1 to COM32 names in the port directory, from --port-dir wherever it is
# given, else TESSARO_PORT_DIR.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/ports" "$work/other" "$work/cwd/subdir"
touch "$work/cwd/afile"
for name in COM3 COM12 COM32 COM33 COM40 COM03 COMX ttyUSB0; do
    ln -s /dev/null "$work/ports/$name"
done
ln -s /dev/null "$work/other/COM7"
export TESSARO_PORT_DIR=$work/ports
expect "COM3 COM12 COM32" read ""
expect "COM12" read COM1
expect "COM3 COM12 COM32" set-range -c 0 ""
expect "COM7" --port-dir "$work/other" read ""
expect "COM7" read --port-dir "$work/other" ""
expect "" list ""
cd "$work/cwd" || exit 1
expect "subdir" --port-dir ""

if [ "$failures" -ne 0 ]; then
    echo "$failures completion checks failed"
    exit 1
fi
echo "bash completion offers every command and option of the help"
