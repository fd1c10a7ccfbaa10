"""Modules on serial ports: opening, identity, ranges, values."""

from __future__ import annotations

import ctypes
import operator
import threading
import weakref
from typing import Callable, Iterable, NamedTuple, overload

from . import _library as capi
from ._errors import (
    InvalidArgument,
    ModuleClosed,
    ModuleError,
    ModuleNotFound,
    PortInUse,
    TessaroError,
    Unsupported,
)

_INT32 = range(-(2**31), 2**31)

_ERROR_BY_STATUS: dict[int, type[TessaroError]] = {
    capi.INVALID_PARAMETER: InvalidArgument,
    capi.ERROR: ModuleError,
    capi.UNSUPPORTED: Unsupported,
}


class Range(NamedTuple):
    """An input range of a channel: the module's code and what the range catalogue says it means."""

    code: int
    minimum: int
    maximum: int
    unit: str

    def __str__(self) -> str:
        return f"{self.minimum}~{self.maximum}{self.unit}"


class Reading(NamedTuple):
    """A channel's value with its unit (from the channel's range in the range catalogue).

    The unit is "" when the catalogue does not know the channel's range code."""

    channel: int
    value: float
    unit: str

    def __str__(self) -> str:
        return f"{self.value:g} {self.unit}" if self.unit else f"{self.value:g}"


class ModuleInfo(NamedTuple):
    """A module as :func:`list_modules` finds it: the port and what the module said it is."""

    port: str
    name: str
    firmware: str
    channels: int

    def __str__(self) -> str:
        return f"{self.port}: {self.name}, firmware {self.firmware}, {self.channels} channels"


def _error(status: int, what: str, port: str | None = None) -> TessaroError:
    kind = _ERROR_BY_STATUS.get(status, TessaroError)
    where = f"{port}: " if port else ""
    return kind(f"{where}{what}: {capi.status_text(status)} (status 0x{status:08X})", status, port)


def _check(status: int, what: str, port: str | None = None) -> None:
    if status != capi.SUCCESS:
        raise _error(status, what, port)


def _encode(text: str, what: str, port: str | None = None) -> bytes:
    if not isinstance(text, str):
        raise TypeError(f"{what} must be a str, not {type(text).__name__}")
    # ctypes would stop at a NUL, and "V\0x" would quietly become "V".
    if "\0" in text:
        raise InvalidArgument(f"{what} {text!r} contains a NUL character", None, port)
    try:
        return text.encode("ascii")
    except UnicodeEncodeError:
        raise InvalidArgument(f"{what} {text!r} is not ASCII text", None, port) from None


def _close_handle(handle: int) -> None:
    capi.library().tessaro_close(handle)


class Module:
    """An analog-input module on a serial port, opened with :func:`tessaro.open`.

    Use it as a context manager, or call :meth:`close`; the port is given back when the
    module is closed (or, as a last resort, when the object is garbage-collected). Every
    exchange with the module takes at least 400 ms. Any thread may use a module; calls on one
    port run one at a time, calls on different ports in parallel.
    """

    def __init__(self, handle: int, port: str) -> None:
        self._handle = handle
        self._port = port
        self._name: str | None = None
        self._firmware: str | None = None
        self._units: list[str] | None = None
        self._units_lock = threading.Lock()
        self._release = weakref.finalize(self, _close_handle, handle)

    # --- life --------------------------------------------------------------------------

    def close(self) -> None:
        """Gives the port back. Closing a closed module does nothing."""
        self._release()

    @property
    def closed(self) -> bool:
        """Whether the module has been closed."""
        return not self._release.alive

    def __enter__(self) -> Module:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<tessaro.Module {self._port} {'closed' if self.closed else 'open'}>"

    def _live_handle(self) -> int:
        if self.closed:
            raise ModuleClosed(f"{self._port}: the module is closed", capi.INVALID_PARAMETER, self._port)
        return self._handle

    def _text(self, function: Callable[..., int], what: str, *arguments: int) -> str:
        buffer = ctypes.create_string_buffer(capi.TEXT_SIZE)
        _check(function(self._live_handle(), *arguments, buffer, capi.TEXT_SIZE), what, self._port)
        return buffer.value.decode("ascii", "replace")

    def _channel(self, channel: int) -> int:
        channel = operator.index(channel)
        if not 0 <= channel < self.channels:
            raise InvalidArgument(
                f"{self._port}: channel {channel} does not exist (channels 0 to {self.channels - 1})",
                capi.INVALID_PARAMETER,
                self._port,
            )
        return channel

    # --- identity ----------------------------------------------------------------------

    @property
    def port(self) -> str:
        """The port name the module was opened with, such as "COM3"."""
        return self._text(capi.library().tessaro_port_name, "port name")

    @property
    def name(self) -> str:
        """The module's name, such as "TQM-5508AI" (asked once, then remembered)."""
        if self._name is None:
            self._name = self._text(capi.library().tessaro_name, "reading the name")
        return self._name

    @property
    def firmware(self) -> str:
        """The module's firmware version, such as "1.00" (asked once, then remembered)."""
        if self._firmware is None:
            self._firmware = self._text(capi.library().tessaro_firmware, "reading the firmware")
        return self._firmware

    @property
    def channels(self) -> int:
        """The number of input channels, numbered from 0."""
        count = ctypes.c_uint32()
        _check(capi.library().tessaro_channel_count(self._live_handle(), ctypes.byref(count)),
               "channel count", self._port)
        return count.value

    # --- values ------------------------------------------------------------------------

    @overload
    def read(self, channel: None = None) -> list[float]: ...
    @overload
    def read(self, channel: int) -> float: ...

    def read(self, channel: int | None = None) -> float | list[float]:
        """The value of one channel, or with no channel every channel's value in one exchange."""
        lib = capi.library()
        if channel is None:
            count = ctypes.c_uint32()
            capacity = self.channels
            values = (ctypes.c_double * capacity)()
            _check(lib.tessaro_read_values(self._live_handle(), values, capacity, ctypes.byref(count)),
                   "reading every channel", self._port)
            return list(values[: count.value])
        channel = self._channel(channel)
        value = ctypes.c_double()
        _check(lib.tessaro_read_value(self._live_handle(), channel, ctypes.byref(value)),
               f"reading channel {channel}", self._port)
        return value.value

    def read_text(self, channel: int | None = None) -> str:
        """The module's value text unchanged: one channel, or with no channel all channels run
        together as the module sends them ("+01.250-12.000")."""
        number = -1 if channel is None else self._channel(channel)
        return self._text(capi.library().tessaro_read_text, "reading the value text", number)

    # --- ranges ------------------------------------------------------------------------

    def range_code(self, channel: int) -> int:
        """A channel's range code as the module reports it (needs no range catalogue)."""
        channel = self._channel(channel)
        code = ctypes.c_uint32()
        _check(capi.library().tessaro_get_range_code(self._live_handle(), channel, ctypes.byref(code)),
               f"reading the range code of channel {channel}", self._port)
        return code.value

    def range(self, channel: int) -> Range:
        """A channel's range: its code, and minimum, maximum and unit from the range catalogue."""
        channel = self._channel(channel)
        record = capi.RangeRecord()
        _check(capi.library().tessaro_get_range(self._live_handle(), channel, ctypes.byref(record)),
               f"reading the range of channel {channel}", self._port)
        return Range(record.code, record.minimum, record.maximum, record.unit.decode("ascii", "replace"))

    def ranges(self) -> list[Range]:
        """Every channel's range, in channel order (one exchange per channel). Raises as
        :meth:`range` does when the catalogue does not know a channel's code."""
        found = [self.range(channel) for channel in range(self.channels)]
        with self._units_lock:
            self._units = [item.unit for item in found]
        return found

    def units(self) -> list[str]:
        """Every channel's unit, read once (one exchange per channel) and remembered; setting a
        range through this object updates it. "" for a channel whose range code the catalogue
        does not know."""
        with self._units_lock:
            if self._units is not None:
                return list(self._units)
        units = [self._unit_or_blank(channel) for channel in range(self.channels)]
        with self._units_lock:
            self._units = units
        return list(units)

    def _unit_or_blank(self, channel: int) -> str:
        try:
            return self.range(channel).unit
        except (ModuleError, Unsupported):
            # The module answered with a code the catalogue does not list (or not for this
            # firmware) when its code can still be read; otherwise the module is the failure.
            self.range_code(channel)
            return ""

    @overload
    def read_with_units(self, channel: None = None) -> list[Reading]: ...
    @overload
    def read_with_units(self, channel: int) -> Reading: ...

    def read_with_units(self, channel: int | None = None) -> Reading | list[Reading]:
        """Like :meth:`read`, each value with its channel and unit. The units are read on the
        first call (one exchange per channel) and remembered, see :meth:`units`."""
        units = self.units()
        if channel is None:
            return [Reading(number, value, units[number]) for number, value in enumerate(self.read())]
        channel = self._channel(channel)
        return Reading(channel, self.read(channel), units[channel])

    def set_range(
        self,
        channel: int,
        code: int | None = None,
        minimum: int | None = None,
        maximum: int | None = None,
        unit: str | None = None,
    ) -> int:
        """Sets a channel's range, either by code or by minimum, maximum and unit (looked up in
        the range catalogue for this module and firmware). Returns the code that was set."""
        channel = self._channel(channel)
        lib = capi.library()
        by_range = (minimum, maximum, unit)
        if code is not None:
            if any(part is not None for part in by_range):
                raise InvalidArgument("give either a code or a minimum, maximum and unit, not both",
                                      None, self._port)
            code = operator.index(code)
            if not 0 <= code <= 255:
                raise InvalidArgument(f"range code {code} is not between 0 and 255", None, self._port)
            _check(lib.tessaro_set_range_code(self._live_handle(), channel, code),
                   f"setting channel {channel} to range code 0x{code:02X}", self._port)
            self._forget_units()
            return code
        if any(part is None for part in by_range):
            raise InvalidArgument("give a code, or all of minimum, maximum and unit", None, self._port)
        minimum, maximum = operator.index(minimum), operator.index(maximum)
        if minimum not in _INT32 or maximum not in _INT32:
            raise InvalidArgument(f"range {minimum}~{maximum} is beyond 32 bits", None, self._port)
        unit_bytes = _encode(unit, "unit", self._port)
        if len(unit_bytes) > 7:
            raise InvalidArgument(f"unit {unit!r} is longer than 7 characters", None, self._port)
        chosen = ctypes.c_uint32()
        _check(lib.tessaro_set_range(self._live_handle(), channel, minimum, maximum, unit_bytes,
                                     ctypes.byref(chosen)),
               f"setting channel {channel} to {minimum}~{maximum}{unit}", self._port)
        with self._units_lock:
            if self._units is not None:
                self._units[channel] = unit
        return chosen.value

    def _forget_units(self) -> None:
        with self._units_lock:
            self._units = None


def open(port: str) -> Module:  # noqa: A001 - the package's verb, as in "tessaro.open"
    """Opens the module on a port such as "COM3" and reads its name and firmware version.

    Raises InvalidArgument for a name the library does not take, ModuleNotFound when there is
    no such port or no module answers on it, and PortInUse when another program holds it.
    """
    encoded = _encode(port, "port name")
    handle = ctypes.c_uint32()
    failure = ctypes.c_int32()
    status = capi.library().tessaro_open(encoded, ctypes.byref(handle), ctypes.byref(failure))
    if status == capi.SUCCESS:
        return Module(handle.value, port)
    # The sentence is the C library's own, the one every front end gives.
    kinds: dict[int, type[TessaroError]] = {
        capi.OPEN_BAD_NAME: InvalidArgument,
        capi.OPEN_NO_PORT: ModuleNotFound,
        capi.OPEN_PORT_IN_USE: PortInUse,
        capi.OPEN_NO_ANSWER: ModuleNotFound,
    }
    kind = kinds.get(failure.value)
    if kind is None:
        raise _error(status, "opening", port)
    # A name that is no port name may hold anything: it is shown quoted.
    shown = repr(port) if kind is InvalidArgument else port
    raise kind(f"{shown}: {capi.last_open_failure_text()} (status 0x{status:08X})", status, port)


def open_many(ports: Iterable[str]) -> dict[str, Module]:
    """Opens the modules on several ports at once, one thread per port: eight take as long as
    one (about a second) instead of eight seconds. Returns the modules by port name, in the
    order given. When any port fails, the modules that did open are closed again and the
    failure of the first such port (in the order given) is raised; a port named twice is
    refused before anything is opened."""
    names = list(ports)
    for port in names:
        _encode(port, "port name")
    repeated = sorted({port for port in names if names.count(port) > 1})
    if repeated:
        raise InvalidArgument(f"ports named more than once: {', '.join(repeated)}")
    opened: dict[str, Module] = {}
    failures: dict[str, BaseException] = {}

    def open_one(port: str) -> None:
        try:
            opened[port] = open(port)
        except BaseException as failure:  # noqa: BLE001 - handed to the caller below
            failures[port] = failure

    threads = [threading.Thread(target=open_one, args=(port,), name=f"tessaro-open-{port}") for port in names]
    for thread in threads:
        thread.start()
    try:
        for thread in threads:
            thread.join()
    except BaseException:
        # Interrupted while waiting: nothing opened may outlive the call.
        for thread in threads:
            thread.join()
        for module in opened.values():
            module.close()
        raise
    if failures:
        for module in opened.values():
            module.close()
        raise failures[next(port for port in names if port in failures)]
    return {port: opened[port] for port in names}


def list_modules() -> list[ModuleInfo]:
    """The modules that answer, one record each: port, name, firmware and channel count, as
    the scan read them (no module is asked again). Only ports behind a VCP driver are tried,
    in parallel: about a second for any number of modules."""
    records = (capi.ModuleInfoRecord * capi.MAX_MODULES)()
    count = ctypes.c_uint32()
    _check(capi.library().tessaro_list_module_info(records, capi.MAX_MODULES, ctypes.byref(count)),
           "listing modules")
    return [
        ModuleInfo(
            record.port.decode("ascii", "replace"),
            record.name.decode("ascii", "replace"),
            record.firmware.decode("ascii", "replace"),
            record.channels,
        )
        for record in records[: count.value]
    ]
