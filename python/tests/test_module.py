"""An open module: identity, values, ranges, and what a closed one does."""

from __future__ import annotations

import pytest

import tessaro
from helpers import EIGHT_CHANNELS


@pytest.fixture
def module(com3):
    with tessaro.open("COM3") as module:
        yield module


def test_identity(module: tessaro.Module) -> None:
    assert (module.port, module.name, module.firmware, module.channels) == ("COM3", "TQM-5502AI", "1.00", 2)
    assert repr(module) == "<tessaro.Module COM3 open>"
    assert not module.closed


def test_values_of_one_channel_and_of_all(module: tessaro.Module) -> None:
    assert module.read(0) == 1.25
    assert module.read(channel=1) == -12.0
    assert module.read() == [1.25, -12.0]
    assert module.read_text() == "+01.250-12.000"
    assert module.read_text(1) == "-12.000"


def test_every_channel_of_an_eight_channel_module(simulate) -> None:
    simulate(["--port", "COM4", *EIGHT_CHANNELS])
    with tessaro.open("COM4") as module:
        assert module.channels == 8
        assert module.read() == [1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0]


def test_ranges_read_and_set(module: tessaro.Module) -> None:
    assert module.range_code(0) == 0x0A
    assert module.range(1) == tessaro.Range(code=0x0B, minimum=4, maximum=20, unit="mA")
    assert str(module.range(1)) == "4~20mA"

    assert module.set_range(1, code=0x0A) == 0x0A
    assert module.range(1) == tessaro.Range(0x0A, 0, 10, "V")
    assert module.set_range(0, minimum=4, maximum=20, unit="mA") == 0x0B
    assert module.range_code(0) == 0x0B


def test_a_range_the_firmware_lacks_is_unsupported(module: tessaro.Module) -> None:
    # 0 to 20 mA comes with firmware 1.10; this module has 1.00.
    with pytest.raises(tessaro.Unsupported) as raised:
        module.set_range(0, minimum=0, maximum=20, unit="mA")
    assert raised.value.status == 0xFFFFFCFF
    assert raised.value.port == "COM3"
    assert module.range_code(0) == 0x0A


BAD_SET_RANGE_ARGUMENTS = [
    dict(channel=0, code=0x0A, unit="V"),
    dict(channel=0),
    dict(channel=0, minimum=0, maximum=10),
    dict(channel=0, code=256),
    dict(channel=0, code=-1),
    dict(channel=0, minimum=0, maximum=10, unit="Vvvvvvvv"),
    dict(channel=0, minimum=0, maximum=10, unit="V\0x"),
    dict(channel=0, minimum=0, maximum=10, unit="µA"),
    dict(channel=0, minimum=0, maximum=2**31, unit="V"),
    dict(channel=2, code=0x0A),
    dict(channel=-1, code=0x0A),
]


def test_set_range_refuses_what_it_cannot_send_as_given(module: tessaro.Module) -> None:
    for arguments in BAD_SET_RANGE_ARGUMENTS:
        with pytest.raises(tessaro.InvalidArgument):
            module.set_range(**arguments)
    assert module.range_code(0) == 0x0A


def test_channels_that_do_not_exist(module: tessaro.Module) -> None:
    for call in (module.read, module.read_text, module.range, module.range_code):
        for channel in (2, -1, 2**32):
            with pytest.raises(tessaro.InvalidArgument, match="does not exist"):
                call(channel)


def test_a_closed_module_refuses_every_call(com3) -> None:
    module = tessaro.open("COM3")
    module.close()
    module.close()  # a second close does nothing
    assert module.closed and repr(module) == "<tessaro.Module COM3 closed>"
    calls = [
        lambda: module.port, lambda: module.name, lambda: module.firmware, lambda: module.channels,
        lambda: module.read(), lambda: module.read(0), lambda: module.read_text(),
        lambda: module.range(0), lambda: module.range_code(0), lambda: module.set_range(0, code=0x0A),
    ]
    for call in calls:
        with pytest.raises(tessaro.ModuleClosed):
            call()
