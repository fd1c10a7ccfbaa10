"""Listing the modules, and two ports used from two threads at once."""

from __future__ import annotations

import os
import select
import threading
import time
import tty

import pytest

import tessaro
from helpers import EIGHT_CHANNELS, TWO_CHANNELS, port_is_free


def test_list_modules_names_the_ports_that_answer_behind_a_vcp_driver(simulate) -> None:
    simulate(
        ["--port", "COM10", "--alias", "ttyVCP10", *EIGHT_CHANNELS],
        ["--port", "COM3", "--alias", "ttyVCP3", *TWO_CHANNELS],
        ["--port", "COM4", *TWO_CHANNELS],  # no VCP alias: not tried
    )
    found = tessaro.list_modules()
    assert found == [
        tessaro.ModuleInfo(port="COM3", name="TQM-5502AI", firmware="1.00", channels=2),
        tessaro.ModuleInfo(port="COM10", name="TQM-5508AI", firmware="1.00", channels=8),
    ]
    assert [module.port for module in found] == ["COM3", "COM10"]
    assert str(found[0]) == "COM3: TQM-5502AI, firmware 1.00, 2 channels"
    with tessaro.open("COM3"), tessaro.open("COM10"):
        pass  # listing gave both back


def test_list_modules_without_modules(port_dir) -> None:
    assert tessaro.list_modules() == []


def test_open_many_opens_the_ports_side_by_side(simulate, port_dir) -> None:
    ports = ["COM3", "COM4", "COM5", "COM6"]
    simulate(*[["--port", port, *TWO_CHANNELS] for port in ports])
    started = time.monotonic()
    modules = tessaro.open_many(ports)
    took = time.monotonic() - started
    try:
        assert list(modules) == ports
        assert [module.name for module in modules.values()] == ["TQM-5502AI"] * 4
        # One open is two exchanges (0.8 s); four one after another would be 3.2 s.
        assert took < 2.0, took
    finally:
        for module in modules.values():
            module.close()
    assert all(port_is_free(port_dir / port) for port in ports)


def test_open_many_closes_what_opened_when_a_port_fails(simulate, port_dir) -> None:
    simulate(["--port", "COM3", *TWO_CHANNELS], ["--port", "COM4", *TWO_CHANNELS])
    with pytest.raises(tessaro.ModuleNotFound, match="COM9"):
        tessaro.open_many(["COM3", "COM9", "COM4"])
    assert port_is_free(port_dir / "COM3") and port_is_free(port_dir / "COM4")
    with pytest.raises(tessaro.InvalidArgument, match="COM3"):
        tessaro.open_many(["COM3", "COM4", "COM3"])
    assert tessaro.open_many([]) == {}


def test_two_threads_on_two_ports(simulate) -> None:
    simulate(["--port", "COM3", *TWO_CHANNELS], ["--port", "COM4", *EIGHT_CHANNELS])
    start = threading.Barrier(2)
    results: dict[str, list] = {}

    def work(port: str) -> None:
        with tessaro.open(port) as module:
            start.wait(timeout=60)
            results[port] = [module.read() for _ in range(3)]

    threads = [threading.Thread(target=work, args=(port,)) for port in ("COM3", "COM4")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results["COM3"] == [[1.25, -12.0]] * 3
    assert results["COM4"] == [[1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]] * 3


def _answer(controller: int, stop: threading.Event) -> None:
    """Plays a TQM-5502AI on a pseudo-terminal, from a Python thread."""
    replies = {b"$01M": b"!01TQM-5502AI\r", b"$01F": b"!011.00\r", b"#010": b">+03.500\r"}
    pending = b""
    while not stop.is_set():
        if not select.select([controller], [], [], 0.05)[0]:
            continue
        pending += os.read(controller, 256)
        while b"\r" in pending:
            command, pending = pending.split(b"\r", 1)
            os.write(controller, replies.get(command, b"?01\r"))


def test_a_call_into_the_library_lets_other_python_threads_run(port_dir) -> None:
    # The module is played by a Python thread, which can answer only while the calling thread
    # is inside the library if ctypes released the GIL for the call: the condition for two
    # ports to run side by side from Python.
    controller, terminal = os.openpty()
    tty.setraw(terminal)
    stop = threading.Event()
    player = threading.Thread(target=_answer, args=(controller, stop))
    player.start()
    try:
        (port_dir / "COM5").symlink_to(os.ttyname(terminal))
        with tessaro.open("COM5") as module:
            assert (module.name, module.read(0)) == ("TQM-5502AI", 3.5)
    finally:
        stop.set()
        player.join()
        os.close(terminal)
        os.close(controller)
