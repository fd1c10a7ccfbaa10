"""Ranges of every channel, and values carrying their units."""

from __future__ import annotations

import tessaro


def test_ranges_of_every_channel(com3) -> None:
    with tessaro.open("COM3") as module:
        assert module.ranges() == [tessaro.Range(0x0A, 0, 10, "V"), tessaro.Range(0x0B, 4, 20, "mA")]


def test_values_with_their_units(com3) -> None:
    with tessaro.open("COM3") as module:
        readings = module.read_with_units()
        assert readings == [tessaro.Reading(0, 1.25, "V"), tessaro.Reading(1, -12.0, "mA")]
        assert [str(reading) for reading in readings] == ["1.25 V", "-12 mA"]
        assert module.read_with_units(1) == tessaro.Reading(1, -12.0, "mA")
        # Setting a range through the module changes the unit its values carry.
        module.set_range(1, minimum=0, maximum=10, unit="V")
        assert module.read_with_units(1).unit == "V"
        module.set_range(0, code=0x0B)
        assert module.units() == ["mA", "V"]


def test_units_are_read_once(com3, monkeypatch) -> None:
    ranges_read = []
    read_range = tessaro.Module.range

    def counted(module: tessaro.Module, channel: int) -> tessaro.Range:
        ranges_read.append(channel)
        return read_range(module, channel)

    monkeypatch.setattr(tessaro.Module, "range", counted)
    with tessaro.open("COM3") as module:
        module.read_with_units()
        module.read_with_units(0)
        module.read_with_units()
        assert ranges_read == [0, 1]


def test_a_code_the_catalogue_lacks_gives_a_value_without_unit(simulate) -> None:
    simulate(["--port", "COM5", "--name", "TQM-5502AI", "--firmware", "1.00", "--codes", "0A,7F",
              "--values", "+01.000,+02.000"])
    with tessaro.open("COM5") as module:
        assert module.read_with_units() == [tessaro.Reading(0, 1.0, "V"), tessaro.Reading(1, 2.0, "")]
        assert str(module.read_with_units(1)) == "2"
