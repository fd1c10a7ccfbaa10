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
    expected = "[ModuleInfo(port='COM3', name='TQM-5502AI', firmware='1.00', channels=2)]\n"
    assert (result.returncode, result.stdout) == (0, expected), result.stderr


# A child forked while another thread is inside an exchange: that thread holds the port's lock
# and does not exist in the child, whose exit (closing the module, then the library's exit
# hook) must not wait for it. Prints the child's exit code.
FORK_WHILE_READING = (
    "import os, sys, threading, time, tessaro\n"
    "module = tessaro.open('COM3')\n"
    "first, stop = threading.Event(), threading.Event()\n"
    "def read():\n"
    "    while not stop.is_set():\n"
    "        module.read(0)\n"
    "        first.set()\n"
    "reader = threading.Thread(target=read)\n"
    "reader.start()\n"
    "first.wait()\n"
    "time.sleep(0.1)  # inside the next exchange's first 200 ms pause\n"
    "pid = os.fork()\n"
    "if pid == 0:\n"
    "    sys.exit(0)\n"
    "deadline = time.monotonic() + 1.0\n"
    "while True:\n"
    "    done, status = os.waitpid(pid, os.WNOHANG)\n"
    "    if done:\n"
    "        print(os.waitstatus_to_exitcode(status))\n"
    "        break\n"
    "    if time.monotonic() > deadline:\n"
    "        os.kill(pid, 9)\n"
    "        os.waitpid(pid, 0)\n"
    "        print('still running after 1 s')\n"
    "        break\n"
    "    time.sleep(0.01)\n"
    "stop.set()\n"
    "reader.join()\n"
    "module.close()\n"
)


def test_a_child_forked_while_a_thread_reads_exits_at_once(com3, catalogue_dir: Path) -> None:
    result = run_python(FORK_WHILE_READING, catalogue_dir)
    assert (result.returncode, result.stdout) == (0, "0\n"), result.stderr
