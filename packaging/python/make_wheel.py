#!/usr/bin/env python3
"""Makes the tessaro wheel that needs nothing else: the Python package with the C interface,
the library and the range catalogue beside it (tessaro/ in the wheel), for one platform.

    make_wheel.py --version 1.0.2 --platform linux_x86_64 --package python/tessaro \\
        --library build/lib/libtessaro-c.so.1 --library build/lib/libTessaro.so.1 \\
        --catalogue examples/ai_value_range_info.json --output build/wheel [--strip strip]

The wheel is written with the standard library alone (a zip with METADATA, WHEEL and RECORD),
so it builds offline and for another platform than the one it is made on (win_amd64 from the
mingw-w64 cross build). Its tag is py3-none-<platform>: the package calls C through ctypes, so
any Python 3 of that platform can load it. Prints the wheel's path.
"""

from __future__ import annotations

import argparse
import base64
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

NAME = "tessaro"
SUMMARY = "Analog-input modules (TQM-5502AI, TQM-5508AI) on serial ports, through the Tessaro C library"
# Same time for every entry: the same inputs give the same wheel.
ZIP_TIME = (2020, 1, 1, 0, 0, 0)


def record_hash(data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"sha256={digest}"


def metadata(version: str, platform: str) -> str:
    system = "Microsoft :: Windows" if platform.startswith("win") else "POSIX :: Linux"
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {version}\n"
        f"Summary: {SUMMARY}\n"
        "License: MIT\n"
        "Requires-Python: >=3.9\n"
        "Classifier: Programming Language :: Python :: 3\n"
        f"Classifier: Operating System :: {system}\n"
        "Classifier: Topic :: System :: Hardware\n"
        "\n"
        "The tessaro package with libtessaro-c, libTessaro and the range catalogue inside: it\n"
        "needs no other package. The bundled library reads the bundled catalogue unless\n"
        "TESSARO_RANGE_FILE names another.\n"
    )


def wheel_file(platform: str) -> str:
    return (
        "Wheel-Version: 1.0\n"
        "Generator: tessaro make_wheel.py\n"
        "Root-Is-Purelib: false\n"
        f"Tag: py3-none-{platform}\n"
    )


def package_files(package: Path) -> list[tuple[str, Path]]:
    files = []
    for path in sorted(package.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts and path.suffix in (".py", ".typed"):
            files.append((f"{NAME}/{path.relative_to(package).as_posix()}", path))
    return files


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--platform", required=True, help="platform tag, such as linux_x86_64 or win_amd64")
    parser.add_argument("--package", required=True, type=Path, help="the tessaro package folder")
    parser.add_argument("--library", action="append", type=Path, default=[], help="a library to put beside it")
    parser.add_argument("--catalogue", required=True, type=Path)
    parser.add_argument("--output", required=True, type=Path)
    parser.add_argument("--strip", help="strip program for the libraries (their debug information stays out)")
    arguments = parser.parse_args()

    entries: list[tuple[str, bytes, int]] = []  # name in the wheel, contents, permissions
    for name, path in package_files(arguments.package):
        entries.append((name, path.read_bytes(), 0o644))
    with tempfile.TemporaryDirectory() as scratch:
        for library in arguments.library:
            copy = Path(scratch) / library.name
            shutil.copyfile(library, copy)  # follows the link to the versioned file
            if arguments.strip:
                subprocess.run([arguments.strip, "--strip-unneeded", str(copy)], check=True)
            entries.append((f"{NAME}/{library.name}", copy.read_bytes(), 0o755))
    entries.append((f"{NAME}/{arguments.catalogue.name}", arguments.catalogue.read_bytes(), 0o644))

    info = f"{NAME}-{arguments.version}.dist-info"
    entries.append((f"{info}/METADATA", metadata(arguments.version, arguments.platform).encode(), 0o644))
    entries.append((f"{info}/WHEEL", wheel_file(arguments.platform).encode(), 0o644))
    entries.append((f"{info}/top_level.txt", f"{NAME}\n".encode(), 0o644))
    record = "".join(f"{name},{record_hash(data)},{len(data)}\n" for name, data, _ in entries)
    record += f"{info}/RECORD,,\n"
    entries.append((f"{info}/RECORD", record.encode(), 0o644))

    arguments.output.mkdir(parents=True, exist_ok=True)
    wheel = arguments.output / f"{NAME}-{arguments.version}-py3-none-{arguments.platform}.whl"
    partial = wheel.with_suffix(".partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data, mode in entries:
            entry = zipfile.ZipInfo(name, ZIP_TIME)
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(entry, data)
    os.replace(partial, wheel)
    print(wheel)
    return 0


if __name__ == "__main__":
    sys.exit(main())
