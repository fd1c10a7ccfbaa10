"""Watching modules: their channels' values at a steady pace, across unplugged adapters."""

from __future__ import annotations

import datetime
import operator
import queue
import threading
import time
from typing import Generator, Iterable, Iterator, NamedTuple

from ._errors import InvalidArgument, TessaroError
from ._module import Module, open

#: While a port is down, it is opened again this often (seconds).
REOPEN_SECONDS = 1.0


class Sample(NamedTuple):
    """One channel's value at one time, or (error set, channel and value None) the news that a
    port gives no values for now and why."""

    time: datetime.datetime  # UTC, when the port's sweep began
    port: str
    channel: int | None
    value: float | None
    unit: str  # "" in an error sample, or when the catalogue does not know the range
    error: str | None = None

    def __str__(self) -> str:
        stamp = format_time(self.time)
        if self.error is not None:
            return f"{stamp}  {self.port}  error: {self.error}"
        unit = f" {self.unit}" if self.unit else ""
        return f"{stamp}  {self.port}  {self.channel}  {self.value!r}{unit}"


def format_time(moment: datetime.datetime) -> str:
    """ISO 8601 in UTC with milliseconds, as the command line writes it: 2026-12-12T14:19:42.043Z."""
    utc = moment.astimezone(datetime.timezone.utc)
    return utc.strftime("%Y-%m-%dT%H:%M:%S.") + f"{utc.microsecond // 1000:03d}Z"


class _Done(NamedTuple):
    port: str


class _Fatal(NamedTuple):
    error: BaseException


def _now() -> datetime.datetime:
    return datetime.datetime.now(datetime.timezone.utc)


class _Schedule:
    """The sweeps' common schedule: it starts once every port has been opened (or has failed
    to), so that the ports' sweeps share their times."""

    def __init__(self, ports: int) -> None:
        self.start = 0.0
        self.ready = threading.Barrier(ports, action=self._begin)

    def _begin(self) -> None:
        self.start = time.monotonic()


class _PortWatcher:
    """One port on a thread of its own: sweeps on the shared schedule while the module answers,
    one error sample when it stops, a new open every REOPEN_SECONDS until it answers again."""

    def __init__(self, port: str, channels: list[int] | None, interval: float, count: int | None,
                 schedule: _Schedule, stop: threading.Event, out: queue.Queue) -> None:
        self.port = port
        self.channels = channels
        self.interval = interval
        self.count = count
        self.schedule = schedule
        self.stop = stop
        self.out = out
        self.module: Module | None = None
        self.units: list[str] = []
        self.reported_down = False
        self.next_open = 0.0

    def run(self) -> None:
        try:
            self._open()
            try:
                self.schedule.ready.wait()
            except threading.BrokenBarrierError:
                return  # stopped before every port was ready
            self._watch()
        except BaseException as failure:  # noqa: BLE001 - raised by the generator instead
            self.out.put(_Fatal(failure))
        finally:
            self._drop_module()
            self.out.put(_Done(self.port))

    def _watch(self) -> None:
        tick = 0
        while not self.stop.is_set() and (self.count is None or tick < self.count):
            due = self.schedule.start + tick * self.interval
            if self.module is None and time.monotonic() >= self.next_open:
                self._open()
                continue
            if time.monotonic() >= due:
                if self.module is not None:
                    self._sweep()
                # Drift-free: the schedule is start + tick * interval; a late sweep is followed
                # at once by the next one.
                tick += 1
                continue
            wake = due if self.module is not None else min(due, self.next_open)
            self.stop.wait(max(0.0, wake - time.monotonic()))

    def _open(self) -> None:
        try:
            self.module = open(self.port)
            count = self.module.channels
            for channel in self.channels or []:
                if not 0 <= channel < count:
                    raise InvalidArgument(
                        f"{self.port}: channel {channel} does not exist on {self.module.name} ({count} channels)",
                        None, self.port)
            # Units as the module has its ranges now: at the start and after every return.
            self.units = []
            for channel in range(count):
                if self.stop.is_set():
                    return
                self.units.append(self.module._unit_or_blank(channel))
            self.reported_down = False
        except InvalidArgument:
            raise
        except TessaroError as failure:
            self._went_down(failure)

    def _sweep(self) -> None:
        assert self.module is not None
        stamp = _now()
        try:
            values = self.module.read()
        except TessaroError as failure:
            self._went_down(failure)
            return
        chosen = self.channels if self.channels is not None else range(len(values))
        self.out.put([Sample(stamp, self.port, channel, values[channel], self.units[channel]) for channel in chosen])

    def _went_down(self, failure: TessaroError) -> None:
        self._drop_module()
        if not self.reported_down:
            self.reported_down = True
            self.out.put([Sample(_now(), self.port, None, None, "", _reason(failure, self.port))])
        self.next_open = time.monotonic() + REOPEN_SECONDS

    def _drop_module(self) -> None:
        if self.module is not None:
            self.module.close()
            self.module = None


def _reason(failure: TessaroError, port: str) -> str:
    text = str(failure)
    prefix = f"{port}: "
    return text[len(prefix):] if text.startswith(prefix) else text


def watch(
    ports: str | Iterable[str],
    channels: Iterable[int] | None = None,
    interval: float = 1.0,
    count: int | None = None,
) -> Watch:
    """Reads the modules on ports every interval seconds and yields one :class:`Sample` per
    channel and sweep, until count sweeps per port (None: until the loop is left).

    Every port runs on a thread of its own, so ports do not slow each other down. Sweeps follow
    a fixed schedule (start + n * interval, never drifting); one sweep is one exchange for all
    channels, at least 0.4 s, so a shorter interval reads as fast as the module answers. Each
    channel's unit is read from its range when the port opens (one exchange per channel).

    A port that fails (an unplugged adapter, a module that stops answering, a port missing at
    the start) yields one sample with ``error`` set and no value; it is opened again every
    second, and its values follow once it answers. Leaving the loop (``break``, an exception,
    Ctrl-C) stops every thread and gives every port back once the iterator is gone; ``with
    tessaro.watch(...) as samples:`` or ``samples.close()`` does it at a point of your choice.

    Raises InvalidArgument for a port name the library does not take, a channel a module lacks,
    or an interval or count below 1 sweep.
    """
    names = [ports] if isinstance(ports, str) else list(ports)
    if not names:
        raise InvalidArgument("no port to watch")
    for port in names:
        if not isinstance(port, str):
            raise TypeError(f"port names must be str, not {type(port).__name__}")
    repeated = sorted({port for port in names if names.count(port) > 1})
    if repeated:
        raise InvalidArgument(f"ports named more than once: {', '.join(repeated)}")
    chosen = None if channels is None else [operator.index(channel) for channel in channels]
    interval = float(interval)
    if not interval > 0:
        raise InvalidArgument(f"interval {interval} is not a positive number of seconds")
    if count is not None:
        count = operator.index(count)
        if count < 1:
            raise InvalidArgument(f"count {count} is below 1")
    return Watch(_samples(names, chosen, interval, count))


class Watch(Iterator[Sample]):
    """The samples of a running :func:`watch`: an iterator, and a context manager whose end
    (like :meth:`close`, or the iterator's garbage collection) stops the watch at once."""

    def __init__(self, samples: Generator[Sample, None, None]) -> None:
        self._samples = samples

    def __iter__(self) -> Watch:
        return self

    def __next__(self) -> Sample:
        return next(self._samples)

    def close(self) -> None:
        """Stops every port's thread and gives every port back. Closing twice does nothing."""
        self._samples.close()

    def __enter__(self) -> Watch:
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()


def _samples(ports: list[str], channels: list[int] | None, interval: float,
             count: int | None) -> Iterator[Sample]:
    out: queue.Queue = queue.Queue()
    stop = threading.Event()
    schedule = _Schedule(len(ports))
    threads = [
        threading.Thread(target=_PortWatcher(port, channels, interval, count, schedule, stop, out).run,
                         name=f"tessaro-watch-{port}", daemon=True)
        for port in ports
    ]
    for thread in threads:
        thread.start()
    running = len(threads)
    try:
        while running:
            try:
                item = out.get(timeout=0.5)
            except queue.Empty:
                continue
            if isinstance(item, _Done):
                running -= 1
            elif isinstance(item, _Fatal):
                raise item.error
            else:
                yield from item
    finally:
        stop.set()
        schedule.ready.abort()
        for thread in threads:
            thread.join()
