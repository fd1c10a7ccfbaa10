#!/usr/bin/env python3
"""Writes tessaro's bash and zsh completion from the program's own --help, so that a command or
option the program gains is completed without a second list to keep.

    make_completion.py TESSARO BASH_OUTPUT ZSH_OUTPUT

What the help gives: the commands (tessaro --help), each command's options and positionals
(tessaro COMMAND --help), the options also given before the command's name. An option's value
is completed from the help too: choices written as A|B in its value text, or as "...: a, b or c"
in its description; a DIR or FILE value with the file system; a PORT positional with the COM
names in the port directory.
"""
import re
import subprocess
import sys
from dataclasses import dataclass, field
from pathlib import Path


@dataclass
class Option:
    names: list  # such as ["-c", "--channel"]
    value: str  # the value's text in the help, such as CH; empty for a flag
    description: str

    @property
    def choices(self):
        if "|" in self.value:
            return self.value.split("|")
        found = re.search(r":\s*((?:[\w.-]+, )*[\w.-]+ or [\w.-]+)\b", self.description)
        if self.value and found:
            return re.split(r", | or ", found.group(1))
        return []

    @property
    def kind(self):
        if not self.value:
            return "flag"
        if self.choices:
            return "choice"
        return {"DIR": "dir", "FILE": "file"}.get(self.value, "text")


@dataclass
class Command:
    name: str
    description: str
    options: list = field(default_factory=list)
    positionals: list = field(default_factory=list)  # (name, value text, many)


def run_help(program, *args):
    result = subprocess.run([program, *args, "--help"], capture_output=True, text=True, check=True)
    return result.stdout.splitlines()


def sections(lines):
    """The help's sections: a header line ending in ':' and its indented entries, each entry
    as (left column, description); a description CLI11 moved to the next line is joined."""
    found = {}
    current = None
    for line in lines:
        if line and not line.startswith(" ") and line.endswith(":"):
            current = found.setdefault(line[:-1], [])
            continue
        if not line.strip():
            continue
        if current is None or not line.startswith("  "):
            current = None  # the footer's text
            continue
        if line.startswith("    ") and current:
            left, text = current[-1]
            current[-1] = (left, (text + " " + line.strip()).strip())
            continue
        left, _, text = line.strip().partition("  ")
        current.append((left.strip(), text.strip()))
    return found


def parse_options(entries):
    options = []
    for left, text in entries:
        names, _, value = left.partition(" ")
        value = re.sub(r"\s*\bREQUIRED\b", "", value).strip()
        options.append(Option(names.split(","), value, text))
    return options


def usage_positionals(lines):
    """The positionals in the usage line's order: (name, many)."""
    usage = next(line for line in lines if line.startswith("Usage:"))
    words = usage.split("[OPTIONS]", 1)[-1].split()
    return [(word.strip("[]").rstrip("."), word.rstrip("]").endswith("...")) for word in words]


def read_program(program):
    top = sections(run_help(program))
    commands = []
    for left, text in top.get("Subcommands", []):
        lines = run_help(program, left)
        parts = sections(lines)
        command = Command(left, text)
        for header, entries in parts.items():
            if header != "Positionals" and "ption" in header:
                command.options += parse_options(entries)
        named = [left.split(" ", 1) + [""] for left, _ in parts.get("Positionals", [])]
        in_usage = usage_positionals(lines)
        for index, (name, value, _) in enumerate(named):
            many = in_usage[index][1] if index < len(in_usage) else False
            command.positionals.append((name, re.sub(r"\s*\bREQUIRED\b", "", value).strip(), many))
        commands.append(command)
    global_options = []
    for header, entries in top.items():
        if header != "Subcommands" and "ption" in header:
            global_options += parse_options(entries)
    return global_options, commands


def takes_value(options):
    return [option for option in options if option.kind != "flag"]


def bash_words(words):
    return " ".join(words)


def bash_script(global_options, commands):
    every = global_options + [option for command in commands for option in command.options]
    lines = [
        "# bash completion for tessaro: its commands, each command's options and their values, and",
        "# the COM names in the port directory. Made from the program's --help when it was built.",
        "",
        "_tessaro_ports() {",
        "    local name",
        '    for name in "$1"/COM*; do',
        "        name=${name##*/}",
        '        [[ $name =~ ^COM([1-9]|[12][0-9]|3[0-2])$ ]] && printf "%s\\n" "$name"',
        "    done",
        "}",
        "",
        "_tessaro() {",
        "    local cur prev words cword split",
        "    _init_completion -s || return",
        f"    local commands='{bash_words(c.name for c in commands)}'",
        "    local -A options=(",
        f"        [-]='{bash_words(n for o in global_options for n in o.names)}'",
    ]
    for command in commands:
        lines.append(f"        [{command.name}]='{bash_words(n for o in command.options for n in o.names)}'")
    lines.append("    )")
    kinds = {}
    choices = {}
    for option in takes_value(every):
        for name in option.names:
            kinds[name] = option.kind
            if option.choices:
                choices[name] = bash_words(option.choices)
    lines.append("    local -A kinds=(" + " ".join(f"[{n}]={k}" for n, k in sorted(kinds.items())) + ")")
    lines.append("    local -A choices=(" + " ".join(f"[{n}]='{c}'" for n, c in sorted(choices.items())) + ")")
    ports = [c.name for c in commands if any(p[0] == "PORT" for p in c.positionals)]
    lines.append("    local -A port_commands=(" + " ".join(f"[{c}]=1" for c in ports) + ")")
    lines += [
        "    local command= dir=${TESSARO_PORT_DIR:-/dev} i",
        "    for ((i = 1; i < cword; i++)); do",
        '        case ${words[i]} in',
        "        --port-dir=*) dir=${words[i]#*=} ;;",
        "        --port-dir) dir=${words[i + 1]} ;;",
        "        esac",
        '        if [[ -n ${kinds[${words[i]}]-} && ${words[i]} != *=* ]]; then',
        "            ((i++))",
        '        elif [[ -z $command && " $commands " == *" ${words[i]} "* ]]; then',
        "            command=${words[i]}",
        "        fi",
        "    done",
        '    case ${kinds[$prev]-} in',
        '    choice) COMPREPLY=($(compgen -W "${choices[$prev]}" -- "$cur")); return ;;',
        "    dir) _filedir -d; return ;;",
        "    file) _filedir; return ;;",
        "    text) return ;;",
        "    esac",
        "    if [[ $cur == -* ]]; then",
        '        COMPREPLY=($(compgen -W "${options[${command:--}]}" -- "$cur"))',
        "    elif [[ -z $command ]]; then",
        '        COMPREPLY=($(compgen -W "$commands" -- "$cur"))',
        "    elif [[ -n ${port_commands[$command]-} ]]; then",
        '        COMPREPLY=($(compgen -W "$(_tessaro_ports "$dir")" -- "$cur"))',
        "    fi",
        "}",
        "complete -F _tessaro tessaro",
        "",
    ]
    return "\n".join(lines)


def zsh_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def zsh_description(text):
    """A description in an option's brackets: only brackets need a backslash."""
    return re.sub(r"([\[\]\\])", r"\\\1", text)


def zsh_label(text):
    """A value's label between colons."""
    return re.sub(r"([:\\])", r"\\\1", text)


def zsh_option_specs(options):
    specs = []
    for option in options:
        exclusive = "(- *)" if option.names[-1] in ("--help", "--version") else ""
        if not exclusive and len(option.names) > 1:
            exclusive = "(" + " ".join(option.names) + ")"
        # A value option may come again (the last one counts, or it adds a channel).
        repeat = "*" if option.kind != "flag" else ""
        if repeat:
            exclusive = ""
        action = {
            "flag": None,
            "choice": "(" + " ".join(option.choices) + ")",
            "dir": "_files -/",
            "file": "_files",
            "text": " ",
        }[option.kind]
        for name in option.names:
            spec = repeat + exclusive + name
            if action is not None:
                spec += "=" if name.startswith("--") else ""
            spec += "[" + zsh_description(option.description) + "]"
            if action is not None:
                spec += ":" + zsh_label(option.value) + ":" + action
            specs.append(zsh_quote(spec))
    return specs


def zsh_positional_specs(command):
    specs = []
    for index, (name, value, many) in enumerate(command.positionals):
        action = "_tessaro_ports" if name == "PORT" else " "
        label = zsh_label(value if value and value != "TEXT" else name)
        position = "*" if many or index == len(command.positionals) - 1 and name != "PORT" else str(index + 1)
        specs.append(zsh_quote(f"{position}:{label}:{action}"))
    return specs


def zsh_script(global_options, commands):
    indent = " \\\n        "
    lines = [
        "#compdef tessaro",
        "# zsh completion for tessaro: its commands, each command's options and their values, and",
        "# the COM names in the port directory. Made from the program's --help when it was built.",
        "",
        "_tessaro_ports() {",
        "    local dir=${opt_args[--port-dir]:-${tessaro_port_dir:-${TESSARO_PORT_DIR:-/dev}}}",
        "    local -a ports",
        "    ports=(${dir}/COM*(N:t))",
        "    ports=(${(M)ports:#COM([1-9]|[12][0-9]|3[0-2])})",
        "    _wanted ports expl port compadd -a ports",
        "}",
        "",
        "_tessaro() {",
        "    local curcontext=$curcontext state line ret=1",
        "    typeset -A opt_args",
        # -A: past the command's name, options are the command's own (such as --format again).
        "    _arguments -C -A '-*'" + indent + indent.join(zsh_option_specs(global_options))
        + indent + "'1:command:->command'" + indent + "'*::argument:->argument' && ret=0",
        "    local tessaro_port_dir=${opt_args[--port-dir]-}",
        "    case $state in",
        "    command)",
        "        local -a commands=(",
    ]
    for command in commands:
        lines.append("            " + zsh_quote(command.name + ":" + command.description.replace(":", "\\:")))
    lines += [
        "        )",
        "        _describe -t commands 'tessaro command' commands && ret=0",
        "        ;;",
        "    argument)",
        "        curcontext=${curcontext%:*:*}:tessaro-$words[1]:",
        "        case $words[1] in",
    ]
    for command in commands:
        specs = zsh_option_specs(command.options) + zsh_positional_specs(command)
        lines.append(f"        {command.name})")
        lines.append("            _arguments" + (" \\\n                " + " \\\n                ".join(specs)) + " && ret=0")
        lines.append("            ;;")
    lines += [
        "        esac",
        "        ;;",
        "    esac",
        "    return ret",
        "}",
        "",
        '_tessaro "$@"',
        "",
    ]
    return "\n".join(lines)


def main():
    program, bash_output, zsh_output = sys.argv[1:4]
    global_options, commands = read_program(program)
    if not commands:
        sys.exit(f"{program} --help lists no commands")
    Path(bash_output).write_text(bash_script(global_options, commands))
    Path(zsh_output).write_text(zsh_script(global_options, commands))


if __name__ == "__main__":
    main()
