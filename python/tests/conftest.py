"""Fixtures for the tessaro package's tests: simulated modules on pseudo-terminals, each test
in its own port directory.

Environment (CTest sets it): TESSARO_C_LIBRARY, the C library to test; TESSARO_SIM, the
tessaro-sim program; TESSARO_TEST_CATALOGUE, the range catalogue the tests' copy of libTessaro
reads from the working directory when it is loaded.
"""

from __future__ import annotations

import os
import shutil
import subprocess
from pathlib import Path
from typing import Iterator

import pytest

from helpers import TWO_CHANNELS
from tessaro import _library


def _required(variable: str) -> str:
    value = os.environ.get(variable)
    if not value:
        pytest.exit(f"{variable} is not set; run the tests through ctest", returncode=2)
    return value


@pytest.fixture(scope="session", autouse=True)
def catalogue_dir(tmp_path_factory: pytest.TempPathFactory) -> Path:
    """Loads the C library once, from a folder that holds the range catalogue."""
    _required("TESSARO_C_LIBRARY")
    folder = tmp_path_factory.mktemp("catalogue")
    shutil.copy(_required("TESSARO_TEST_CATALOGUE"), folder / "ai_value_range_info.json")
    previous = os.getcwd()
    os.chdir(folder)
    try:
        _library.library()  # libTessaro reads ./ai_value_range_info.json now, once
    finally:
        os.chdir(previous)
    return folder


@pytest.fixture
def port_dir(tmp_path: Path, monkeypatch: pytest.MonkeyPatch) -> Path:
    ports = tmp_path / "ports"
    ports.mkdir()
    monkeypatch.setenv("TESSARO_PORT_DIR", str(ports))
    return ports


class Simulator:
    """tessaro-sim in a process of its own, stopped by its pid."""

    def __init__(self, port_dir: Path, modules: list[list[str]]) -> None:
        arguments = [_required("TESSARO_SIM"), "--dir", str(port_dir)]
        for module in modules:
            arguments += module
        self.process = subprocess.Popen(arguments, stdout=subprocess.PIPE, text=True)
        assert self.process.stdout is not None
        for line in self.process.stdout:
            if line == "ready\n":
                return
        self.process.wait()
        raise RuntimeError(f"tessaro-sim did not start (exit code {self.process.returncode})")

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()


@pytest.fixture
def simulate(port_dir: Path) -> Iterator:
    """simulate(["--port", "COM3", ...], ...) starts simulated modules; all stop after the test."""
    started: list[Simulator] = []

    def start(*modules: list[str]) -> Simulator:
        started.append(Simulator(port_dir, list(modules)))
        return started[-1]

    yield start
    for simulator in started:
        simulator.stop()


@pytest.fixture
def com3(simulate) -> Simulator:
    """A 2-channel TQM-5502AI on COM3 (listed: behind a VCP alias)."""
    return simulate(["--port", "COM3", "--alias", "ttyVCP3", *TWO_CHANNELS])
