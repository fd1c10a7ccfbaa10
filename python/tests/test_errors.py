"""Every error class, with the status and the message it carries."""

from __future__ import annotations

import fcntl
import os
from pathlib import Path

import pytest

import tessaro
from helpers import run_python

STATUS_ERROR = 0xFFFFF0FF
STATUS_INVALID_PARAMETER = 0xFFFFFEFF


def test_every_error_is_a_tessaro_error() -> None:
    for kind in (tessaro.InvalidArgument, tessaro.ModuleClosed, tessaro.ModuleNotFound, tessaro.PortInUse,
                 tessaro.ModuleError, tessaro.Unsupported, tessaro.LibraryNotFound):
        assert issubclass(kind, tessaro.TessaroError)
    assert issubclass(tessaro.InvalidArgument, ValueError)


@pytest.mark.parametrize("port", ["COM33", "COM0", "", "COM3 ", "COM3\0"])
def test_a_name_that_is_not_a_port_name(port_dir: Path, port: str) -> None:
    with pytest.raises(tessaro.InvalidArgument) as raised:
        tessaro.open(port)
    assert raised.value.status in (STATUS_INVALID_PARAMETER, None)


def test_a_port_name_must_be_text() -> None:
    with pytest.raises(TypeError):
        tessaro.open(3)  # type: ignore[arg-type]


def test_a_missing_port_is_module_not_found_and_the_library_says_so_on_stderr(port_dir: Path, capfd) -> None:
    with pytest.raises(tessaro.ModuleNotFound, match=r"COM7: no such port \(.*/COM7 does not exist\)") as raised:
        tessaro.open("COM7")
    assert (raised.value.status, raised.value.port) == (STATUS_ERROR, "COM7")
    # The package loads the library with its lines on standard error: a script's standard
    # output is its data.
    assert capfd.readouterr() == ("", "COM connect err=0x8 \nFailed to connect COM7\n")


def test_a_port_where_no_module_answers_is_module_not_found(port_dir: Path) -> None:
    controller, terminal = os.openpty()
    try:
        (port_dir / "COM5").symlink_to(os.ttyname(terminal))
        with pytest.raises(tessaro.ModuleNotFound, match="COM5: no module answered"):
            tessaro.open("COM5")
    finally:
        os.close(terminal)
        os.close(controller)


def test_a_port_another_holder_has_locked_is_in_use(com3, port_dir: Path) -> None:
    holder = os.open(port_dir / "COM3", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        with pytest.raises(tessaro.PortInUse, match="COM3: port is in use by another program") as raised:
            tessaro.open("COM3")
        assert raised.value.status == STATUS_ERROR
    finally:
        os.close(holder)
    tessaro.open("COM3").close()


def test_a_module_that_stops_answering_is_a_module_error(com3) -> None:
    with tessaro.open("COM3") as module:
        com3.stop()
        with pytest.raises(tessaro.ModuleError, match="COM3: reading channel 0") as raised:
            module.read(0)
        assert raised.value.status == STATUS_ERROR
        with pytest.raises(tessaro.ModuleError):
            module.read()


def test_a_missing_library_is_library_not_found(catalogue_dir: Path) -> None:
    code = (
        "import os, tessaro\n"
        "os.environ['TESSARO_C_LIBRARY'] = '/nonexistent/libtessaro-c.so.1'\n"
        "try:\n"
        "    tessaro.list_modules()\n"
        "except tessaro.LibraryNotFound as error:\n"
        "    print(error)\n"
    )
    result = run_python(code, catalogue_dir)
    assert result.returncode == 0, result.stderr
    assert "cannot load the Tessaro C library (/nonexistent/libtessaro-c.so.1:" in result.stdout
    assert "TESSARO_C_LIBRARY" in result.stdout
