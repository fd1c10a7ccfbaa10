"""python3 -m tessaro list|read|watch: the modules from the command line, where Python is
installed but the tessaro program is not.

Exit status: 0 success, 1 a device or module error, 2 a usage error, 3 some ports failed (the
others are reported), 130 list or read stopped by Ctrl-C (for watch, Ctrl-C is the normal end).
"""

from __future__ import annotations

import argparse
import csv
import sys
import threading
from typing import Callable, Sequence, TextIO

from . import __version__
from ._errors import InvalidArgument, TessaroError
from ._module import Range, list_modules, open
from ._watch import Sample, format_time, watch

EXIT_OK = 0
EXIT_DEVICE = 1
EXIT_USAGE = 2
EXIT_SOME_PORTS = 3
EXIT_INTERRUPTED = 130


class _Output:
    """Rows as aligned text or as CSV, flushed per row so a log file is complete at any time."""

    def __init__(self, stream: TextIO, form: str, header: list[str]) -> None:
        self.stream = stream
        self.form = form
        self.header = header
        self.writer = csv.writer(stream, lineterminator="\n") if form == "csv" else None
        self.widths = [len(name) for name in header]
        self.rows: list[list[str]] = []

    def start(self) -> None:
        if self.writer:
            self.writer.writerow(self.header)
            self.stream.flush()

    def row(self, cells: list[str], buffered: bool = False) -> None:
        if self.writer:
            self.writer.writerow(cells)
            self.stream.flush()
        elif buffered:
            self.rows.append(cells)
            self.widths = [max(width, len(cell)) for width, cell in zip(self.widths, cells)]
        else:
            print("  ".join(cells), file=self.stream, flush=True)

    def finish(self) -> None:
        """Writes buffered text rows under their header, in aligned columns."""
        if self.writer or not self.rows:
            return
        for cells in [[name.upper() for name in self.header], *self.rows]:
            line = "  ".join(cell.ljust(width) for cell, width in zip(cells, self.widths))
            print(line.rstrip(), file=self.stream)
        self.stream.flush()


def _value(number: float) -> str:
    return repr(number)


def _list(arguments: argparse.Namespace) -> int:
    output = _Output(sys.stdout, arguments.format, ["port", "name", "firmware", "channels"])
    output.start()
    for found in list_modules():
        output.row([found.port, found.name, found.firmware, str(found.channels)], buffered=True)
    output.finish()
    return EXIT_OK


def _read_port(port: str, channels: list[int] | None, ranges: bool) -> list[list[str]]:
    with open(port) as module:
        count = module.channels
        chosen = channels if channels is not None else list(range(count))
        for channel in chosen:
            if not 0 <= channel < count:
                raise InvalidArgument(f"{port}: channel {channel} does not exist on {module.name} ({count} channels)",
                                      None, port)
        values = module.read() if channels is None else [module.read(channel) for channel in chosen]
        rows = []
        for channel, value in zip(chosen, values):
            cells = [port, str(channel), _value(value)]
            if ranges:
                cells += _range_cells(module, channel)
            rows.append(cells)
        return rows


def _range_cells(module, channel: int) -> list[str]:
    try:
        found: Range = module.range(channel)
    except TessaroError:
        # The module's code is not in the catalogue: the value stands without a unit.
        return ["", "", ""]
    return [found.unit, str(found.minimum), str(found.maximum)]


def _in_parallel(ports: list[str], work: Callable[[str], list[list[str]]]) -> dict[str, list[list[str]] | TessaroError]:
    results: dict[str, list[list[str]] | TessaroError] = {}

    def run(port: str) -> None:
        try:
            results[port] = work(port)
        except TessaroError as failure:
            results[port] = failure

    threads = [threading.Thread(target=run, args=(port,), daemon=True) for port in ports]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results


def _read(arguments: argparse.Namespace) -> int:
    header = ["port", "channel", "value"] + (["unit", "minimum", "maximum"] if arguments.ranges else [])
    output = _Output(sys.stdout, arguments.format, header)
    results = _in_parallel(arguments.ports, lambda port: _read_port(port, arguments.channels, arguments.ranges))
    output.start()
    failed = 0
    usage = False
    for port in arguments.ports:
        result = results[port]
        if isinstance(result, TessaroError):
            failed += 1
            usage = usage or isinstance(result, InvalidArgument)
            print(f"tessaro: {result}", file=sys.stderr)
            continue
        for cells in result:
            output.row(cells, buffered=True)
    output.finish()
    if failed == 0:
        return EXIT_OK
    if failed < len(arguments.ports):
        return EXIT_SOME_PORTS
    return EXIT_USAGE if usage else EXIT_DEVICE


def _watch(arguments: argparse.Namespace) -> int:
    output = _Output(sys.stdout, arguments.format, ["time", "port", "channel", "value", "unit", "error"])
    output.start()
    samples = watch(arguments.ports, arguments.channels, arguments.interval, arguments.count)
    errors = 0
    try:
        for sample in samples:
            if sample.error is not None:
                errors += 1
                print(f"tessaro: {sample.port}: {sample.error}", file=sys.stderr, flush=True)
            output.row(_sample_cells(sample, arguments.format))
    except KeyboardInterrupt:
        pass  # Ctrl-C is how a watch without a count ends
    finally:
        samples.close()
    return EXIT_OK if errors == 0 else EXIT_SOME_PORTS


def _sample_cells(sample: Sample, form: str) -> list[str]:
    channel = "" if sample.channel is None else str(sample.channel)
    value = "" if sample.value is None else _value(sample.value)
    if form == "csv":
        return [format_time(sample.time), sample.port, channel, value, sample.unit, sample.error or ""]
    if sample.error is not None:
        return [format_time(sample.time), sample.port, "error:", sample.error]
    return [format_time(sample.time), sample.port, channel, f"{value} {sample.unit}".rstrip()]


def _whole_number(minimum: int, kind: str, name: str) -> Callable[[str], int]:
    """An argparse type: a whole number of at least minimum."""

    def parse(text: str) -> int:
        try:
            number = int(text, 10)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{text!r} is not {kind}") from None
        if number < minimum:
            raise argparse.ArgumentTypeError(f"{name} {number} is below {minimum}")
        return number

    return parse


_channel = _whole_number(0, "a channel number", "channel")
_count = _whole_number(1, "a whole number", "count")


def _positive(text: str) -> float:
    try:
        number = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not number > 0:
        raise argparse.ArgumentTypeError(f"{text} is not above 0")
    return number


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m tessaro",
        description="List, read and watch analog-input modules on serial ports.",
        epilog="Library lines go to standard error (TESSARO_DIAGNOSTICS=stdout|stderr|off changes it); "
        "ports are looked up in $TESSARO_PORT_DIR, else /dev.",
    )
    parser.add_argument("--version", action="version", version=f"tessaro {__version__}")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    def common(command: argparse.ArgumentParser) -> None:
        command.add_argument("--format", choices=["text", "csv"], default="text", help="output format (default text)")

    listing = commands.add_parser("list", help="the modules that answer: port, name, firmware, channels")
    common(listing)
    listing.set_defaults(run=_list)

    def ports_and_channels(command: argparse.ArgumentParser) -> None:
        command.add_argument("ports", nargs="+", metavar="PORT", help="port name such as COM3")
        command.add_argument("-c", "--channel", dest="channels", type=_channel, action="append",
                             metavar="CH", help="a channel to read (repeatable; default every channel)")
        common(command)

    reading = commands.add_parser("read", help="channel values, once")
    ports_and_channels(reading)
    reading.add_argument("--ranges", action="store_true",
                         help="add each channel's unit, minimum and maximum (one exchange per channel)")
    reading.set_defaults(run=_read)

    watching = commands.add_parser("watch", help="channel values with their units, again and again, until Ctrl-C")
    ports_and_channels(watching)
    watching.add_argument("-i", "--interval", type=_positive, default=1.0, metavar="SECONDS",
                          help="seconds from one sweep's start to the next (default 1)")
    watching.add_argument("-n", "--count", type=_count, metavar="COUNT", help="sweeps per port, then stop")
    watching.set_defaults(run=_watch)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    arguments = _parser().parse_args(argv)
    try:
        return arguments.run(arguments)
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except InvalidArgument as failure:
        print(f"tessaro: {failure}", file=sys.stderr)
        return EXIT_USAGE
    except TessaroError as failure:
        print(f"tessaro: {failure}", file=sys.stderr)
        return EXIT_DEVICE


if __name__ == "__main__":
    sys.exit(main())
