"""tessaro.watch(): pacing, ports side by side, units, a port that fails, and leaving the loop."""

from __future__ import annotations

import datetime
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

import tessaro
from helpers import EIGHT_CHANNELS, TWO_CHANNELS, port_is_free, watch_threads


def test_samples_of_every_channel_on_a_steady_schedule(simulate) -> None:
    simulate(["--port", "COM3", *TWO_CHANNELS], ["--port", "COM4", *EIGHT_CHANNELS])
    samples = list(tessaro.watch(["COM3", "COM4"], interval=0.5, count=4))

    assert all(sample.error is None for sample in samples)
    com3 = [sample for sample in samples if sample.port == "COM3"]
    com4 = [sample for sample in samples if sample.port == "COM4"]
    assert [(s.channel, s.value, s.unit) for s in com3] == [(0, 1.25, "V"), (1, -12.0, "mA")] * 4
    assert [s.value for s in com4] == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0] * 4
    assert {s.unit for s in com4} == {"V"}
    # A sweep's channels share its time; the sweeps follow start + n * interval on both ports
    # at once (one after the other, two ports could not keep 0.5 s with 0.4 s exchanges).
    for port_samples, channels in ((com3, 2), (com4, 8)):
        times = [s.time for s in port_samples[::channels]]
        assert all(s.time.tzinfo == datetime.timezone.utc for s in port_samples)
        steps = [(later - earlier).total_seconds() for earlier, later in zip(times, times[1:])]
        assert all(0.35 < step < 0.65 for step in steps), steps
        assert abs((times[-1] - times[0]).total_seconds() - 1.5) < 0.15, times
    first_com3, first_com4 = com3[0].time, com4[0].time
    assert abs((first_com3 - first_com4).total_seconds()) < 0.15


def test_chosen_channels_only(com3) -> None:
    samples = list(tessaro.watch("COM3", channels=[1], interval=0.5, count=2))
    assert [(s.port, s.channel, s.value, s.unit) for s in samples] == [("COM3", 1, -12.0, "mA")] * 2


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"ports": ["COM3"], "interval": 0}, "interval"),
        ({"ports": ["COM3"], "count": 0}, "count"),
        ({"ports": []}, "no port"),
        ({"ports": ["COM3", "COM3"]}, "more than once"),
    ],
)
def test_arguments_refused_at_once(arguments, message) -> None:
    with pytest.raises(tessaro.InvalidArgument, match=message):
        tessaro.watch(**arguments)


def test_a_channel_the_module_lacks_or_a_bad_port_name_is_raised(com3, port_dir) -> None:
    with pytest.raises(tessaro.InvalidArgument, match="channel 5 does not exist"):
        list(tessaro.watch("COM3", channels=[5], count=1))
    with pytest.raises(tessaro.InvalidArgument, match="COM99"):
        list(tessaro.watch(["COM3", "COM99"], count=1))
    assert port_is_free(port_dir / "COM3")
    assert watch_threads() == []


def test_a_port_that_is_missing_reports_once_and_gives_values_once_it_answers(simulate, port_dir) -> None:
    samples = tessaro.watch("COM5", interval=0.5)
    first = next(samples)
    assert (first.port, first.channel, first.value, first.unit) == ("COM5", None, None, "")
    assert "no such port" in first.error
    plugged = time.monotonic()
    simulate(["--port", "COM5", *TWO_CHANNELS])
    # Opened again within a second, then the open (0.8 s) and the units (0.8 s).
    following = next(samples)
    waited = time.monotonic() - plugged
    samples.close()
    assert (following.channel, following.value, following.unit, following.error) == (0, 1.25, "V", None)
    assert waited < 4.0, waited
    assert port_is_free(port_dir / "COM5")


def test_a_module_that_stops_answering_gives_one_error_sample(simulate) -> None:
    simulator = simulate(["--port", "COM3", *TWO_CHANNELS])
    errors = []
    with_values = 0
    for sample in tessaro.watch("COM3", interval=0.5, count=8):
        if sample.error is not None:
            errors.append(sample)
        else:
            with_values += 1
            if with_values == 2:
                simulator.stop()  # the terminal goes away with the simulator
    assert with_values == 2
    assert len(errors) == 1
    assert errors[0].channel is None and errors[0].value is None


def _leave_by(way: str, port_dir) -> None:
    samples = tessaro.watch(["COM3", "COM4"], interval=0.5)
    if way == "close":
        next(samples)
        samples.close()
        return
    for _ in samples:
        if way == "break":
            break
        if way == "exception":
            raise ValueError("the caller's own failure")
        if way == "interrupt":
            raise KeyboardInterrupt


@pytest.mark.parametrize("way", ["break", "exception", "interrupt", "close"])
def test_leaving_the_loop_stops_every_thread_and_gives_the_ports_back(simulate, port_dir, way) -> None:
    simulate(["--port", "COM3", *TWO_CHANNELS], ["--port", "COM4", *TWO_CHANNELS])
    try:
        _leave_by(way, port_dir)
    except (ValueError, KeyboardInterrupt):
        pass
    assert watch_threads() == []
    assert port_is_free(port_dir / "COM3") and port_is_free(port_dir / "COM4")


def _order(socket: Path, *command: str) -> None:
    answer = subprocess.run([os.environ["TESSARO_SIM"], "--send", str(socket), *command],
                            capture_output=True, text=True, timeout=30)
    assert answer.returncode == 0, answer.stdout + answer.stderr


def test_an_unplugged_adapter_gives_one_error_sample_then_values_again(simulate, port_dir) -> None:
    socket_dir = Path(tempfile.mkdtemp(prefix="tessaro-watch-"))  # short: a socket path has a limit
    socket = socket_dir / "sim.sock"
    try:
        simulate(["--control", str(socket)], ["--port", "COM3", *TWO_CHANNELS])
        with tessaro.watch("COM3", interval=0.5) as samples:
            assert next(samples).error is None
            _order(socket, "unplug", "COM3")
            unplugged = time.monotonic()
            outage = [next(samples)]
            while outage[-1].error is None:
                outage.append(next(samples))
            noticed = time.monotonic() - unplugged
            _order(socket, "replug", "COM3")
            replugged = time.monotonic()
            outage.append(next(samples))
            back = time.monotonic() - replugged
        assert noticed < 2.0, noticed
        # Opened again within a second, then the open (two exchanges) and the units read again
        # (one exchange per channel): 2.6 s at most.
        assert back < 3.5, back
        errors = [sample for sample in outage if sample.error is not None]
        assert len(errors) == 1, outage
        assert (outage[-1].channel, outage[-1].value, outage[-1].unit) == (0, 1.25, "V")
        assert port_is_free(port_dir / "COM3")
    finally:
        shutil.rmtree(socket_dir, ignore_errors=True)
