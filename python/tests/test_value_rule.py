"""One value rule for every front end: the same module texts give the same numbers (or the
same refusal) from the command line's JSON, the C interface and this package."""

from __future__ import annotations

import json
import os
import subprocess
from pathlib import Path

import pytest

import tessaro

# Per channel: the module's text and the number it stands for (None: not a number).
PROBES = [
    ("+01.250", 1.25),
    ("-02.000", -2.0),
    ("+1.0e+01", None),  # exponents are no module's values
    ("+0x10", None),     # nor hexadecimal
]


def cli_values(port_dir: Path, port: str) -> list:
    run = subprocess.run(
        [os.environ["TESSARO_CLI"], "read", port, "--format", "json", "--port-dir", str(port_dir)],
        capture_output=True, text=True, timeout=60, cwd=port_dir.parent,
    )
    assert run.returncode == 0, run.stderr
    return [(entry["text"], entry["value"]) for entry in json.loads(run.stdout)["values"]]


@pytest.mark.parametrize("texts", [[PROBES[0][0], PROBES[1][0]], [PROBES[2][0], PROBES[3][0]],
                                   [PROBES[0][0], PROBES[3][0]]])
def test_the_command_line_and_the_package_read_the_same_numbers(simulate, port_dir: Path, texts: list) -> None:
    expected = [dict(PROBES)[text] for text in texts]
    simulate(["--port", "COM3", "--name", "TQM-5502AI", "--codes", "0A,0A", "--values", ",".join(texts)])

    assert cli_values(port_dir, "COM3") == list(zip(texts, expected))

    with tessaro.open("COM3") as module:
        for channel, number in enumerate(expected):
            if number is None:
                with pytest.raises(tessaro.ModuleError):
                    module.read(channel)
            else:
                assert module.read(channel) == number
        if None in expected:
            with pytest.raises(tessaro.ModuleError):
                module.read()
        else:
            assert module.read() == expected
