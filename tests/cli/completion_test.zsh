#!/usr/bin/env zsh
# tessaro's zsh completion in a real interactive zsh (on a pseudo-terminal, compinit with the
# completion's folder in fpath), asked what it offers on TAB: every command and option the
# program's help lists (read from the help here, on its own), an option's values, and the COM
# names of the port directory. compadd is wrapped to print each candidate it is given.
#   completion_test.zsh TESSARO ZSH_COMPLETION_FILE
emulate -L zsh
setopt err_return no_unset pipe_fail
program=$1
completion_dir=${2:h}
zmodload zsh/zpty

work=$(mktemp -d)
trap 'zpty -d shell 2>/dev/null; rm -rf $work' EXIT
mkdir -p $work/ports $work/other $work/bin
for name in COM3 COM12 COM32 COM33 COM40 COM03 COMX ttyUSB0; do ln -s /dev/null $work/ports/$name; done
ln -s /dev/null $work/other/COM7
ln -s ${program:A} $work/bin/tessaro

# What the interactive shell runs first: compinit with the completion's folder, and compadd
# wrapped to print every candidate on a line of its own, CAND:<candidate>, instead of adding it.
cat > $work/setup.zsh <<'SETUP'
PROMPT='' RPROMPT=''
fpath=($COMPLETION_DIR $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
    local -a hits
    builtin compadd -O hits "$@"
    local hit
    for hit in $hits; do print -rn -- $'\n'CAND:$hit; done
}
finish() { print -n $'\n'DO''NE$'\n' }
zle -N finish
bindkey '^X' finish
print RE''ADY
SETUP
zpty shell "env -i HOME=$work TERM=dumb PATH=$work/bin:/usr/bin:/bin TESSARO_PORT_DIR=$work/ports COMPLETION_DIR=$completion_dir zsh -f -i"
zpty -w shell "source $work/setup.zsh"
zpty -r -m shell output '*READY*' || { print "FAIL: zsh did not start"; exit 1 }

failures=0
# offers WORDS...: the candidates zsh offers for the line "tessaro WORDS" (the last one being
# typed), sorted, one a line.
offers() {
    local line="tessaro ${(j: :)@}" output=""
    zpty -w -n shell "$line"$'\t\x18'
    zpty -r -m shell output '*DONE*' || return 1
    zpty -w shell $'\x15' # clear the line for the next one
    # Nothing is inserted, so zle rings the bell: carriage returns and bells are no candidates'.
    print -r -- ${(F)${(u)${(on)${(M)${(f)output//[$'\r\a']/}:#CAND:*}#CAND:}}}
}
expect() {
    local wanted=${(F)${(on)${(u)${=1}}}}
    shift
    local got
    got=$(offers "$@")
    if [[ $got != $wanted ]]; then
        print -r -- "FAIL: tessaro $*<TAB>"
        print -r -- "  wanted: ${(f)wanted}"
        print -r -- "  got:    ${(f)got}"
        failures=$((failures + 1))
    fi
    return 0
}

tessaro_commands=(${(f)"$($program --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } /^$/ { on = 0 }')"})
options_of() { $program "$@" --help | awk '/^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }' }
(( $#tessaro_commands )) || { print "FAIL: no commands in $program --help"; exit 1 }

expect "$tessaro_commands" ""
for command in $tessaro_commands; do
    expect "$(options_of $command)" $command -
done
expect "text csv json" --format ""
expect "text csv json" read COM1 --format ""
expect "COM3 COM12 COM32" read ""
expect "COM3 COM12 COM32" set-range -c 0 ""
expect "COM3 COM12 COM32" read --format json ""
expect "COM7" read --port-dir $work/other ""
expect "COM7" read --port-dir=$work/other ""
expect "COM7" --port-dir $work/other read ""

if (( failures )); then
    print "$failures completion checks failed"
    exit 1
fi
print "zsh completion offers every command and option of the help"
