"""The port between processes: held while a module is open, free once it is closed."""

from __future__ import annotations

from pathlib import Path

import tessaro
from helpers import run_python

OPEN_COM3 = (
    "import sys, tessaro\n"
    "try:\n"
    "    with tessaro.open('COM3') as module:\n"
    "        print(module.name)\n"
    "except tessaro.PortInUse:\n"
    "    sys.exit(3)\n"
)


def test_the_context_manager_gives_the_port_back_to_other_processes(com3, catalogue_dir: Path) -> None:
    with tessaro.open("COM3") as module:
        assert module.read(0) == 1.25
        inside = run_python(OPEN_COM3, catalogue_dir)
    after = run_python(OPEN_COM3, catalogue_dir)
    assert inside.returncode == 3, inside.stdout + inside.stderr
    assert (after.returncode, after.stdout) == (0, "TQM-5502AI\n"), after.stderr


def test_list_modules_from_a_fresh_process(com3, catalogue_dir: Path) -> None:
    result = run_python("import tessaro; print(tessaro.list_modules())", catalogue_dir)
    assert (result.returncode, result.stdout) == (0, "['COM3']\n"), result.stderr
