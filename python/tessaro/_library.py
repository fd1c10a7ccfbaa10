"""Finding and binding libtessaro-c, the C interface of the Tessaro library.

The C library loads libTessaro, which reads two settings from the environment once, while it
loads: TESSARO_DIAGNOSTICS (where its diagnostic lines go) and TESSARO_RANGE_FILE (which range
catalogue it reads). The package chooses for its own load when the caller has not:
diagnostics go to standard error, since a script's standard output is its data; and a copy of
the libraries bundled in the package (the wheel) reads the catalogue bundled beside them. The
environment is left as it was found afterwards.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path

from ._errors import LibraryNotFound

#: Environment variable naming the C library's file; when set, only that file is tried.
LIBRARY_VARIABLE = "TESSARO_C_LIBRARY"
LIBRARY_FILE = "tessaro-c.dll" if os.name == "nt" else "libtessaro-c.so.1"
#: The range catalogue a wheel carries beside the libraries.
CATALOGUE_FILE = "ai_value_range_info.json"
DIAGNOSTICS_VARIABLE = "TESSARO_DIAGNOSTICS"
RANGE_FILE_VARIABLE = "TESSARO_RANGE_FILE"

SUCCESS = 0x00000000
INVALID_PARAMETER = 0xFFFFFEFF
ERROR = 0xFFFFF0FF
UNSUPPORTED = 0xFFFFFCFF
MORE_DATA = 0xFFFFF9FF

OPEN_OK = 0
OPEN_BAD_NAME = 1
OPEN_NO_PORT = 2
OPEN_PORT_IN_USE = 3
OPEN_NO_ANSWER = 4

MAX_MODULES = 32
PORT_NAME_SIZE = 16
TEXT_SIZE = 256


class RangeRecord(ctypes.Structure):
    """struct tessaro_range."""

    _fields_ = [
        ("code", ctypes.c_uint32),
        ("minimum", ctypes.c_int32),
        ("maximum", ctypes.c_int32),
        ("unit", ctypes.c_char * 8),
    ]


class PortRecord(ctypes.Structure):
    """struct tessaro_port."""

    _fields_ = [("name", ctypes.c_char * PORT_NAME_SIZE)]


IDENTITY_SIZE = 64


class ModuleInfoRecord(ctypes.Structure):
    """struct tessaro_module_info."""

    _fields_ = [
        ("port", ctypes.c_char * PORT_NAME_SIZE),
        ("name", ctypes.c_char * IDENTITY_SIZE),
        ("firmware", ctypes.c_char * IDENTITY_SIZE),
        ("channels", ctypes.c_uint32),
    ]


_status = ctypes.c_uint32
_handle = ctypes.c_uint32
_u32 = ctypes.c_uint32
_i32 = ctypes.c_int32
_text = ctypes.c_char_p

_SIGNATURES = {
    "tessaro_status_text": [_status, ctypes.c_char_p, _u32],
    "tessaro_last_open_failure_text": [ctypes.c_char_p, _u32],
    "tessaro_list_modules": [ctypes.POINTER(PortRecord), _u32, ctypes.POINTER(_u32)],
    "tessaro_list_module_info": [ctypes.POINTER(ModuleInfoRecord), _u32, ctypes.POINTER(_u32)],
    "tessaro_open": [_text, ctypes.POINTER(_handle), ctypes.POINTER(_i32)],
    "tessaro_close": [_handle],
    "tessaro_port_name": [_handle, ctypes.c_char_p, _u32],
    "tessaro_name": [_handle, ctypes.c_char_p, _u32],
    "tessaro_firmware": [_handle, ctypes.c_char_p, _u32],
    "tessaro_channel_count": [_handle, ctypes.POINTER(_u32)],
    "tessaro_get_range_code": [_handle, _i32, ctypes.POINTER(_u32)],
    "tessaro_get_range": [_handle, _i32, ctypes.POINTER(RangeRecord)],
    "tessaro_set_range_code": [_handle, _i32, _u32],
    "tessaro_set_range": [_handle, _i32, _i32, _i32, _text, ctypes.POINTER(_u32)],
    "tessaro_read_value": [_handle, _i32, ctypes.POINTER(ctypes.c_double)],
    "tessaro_read_values": [_handle, ctypes.POINTER(ctypes.c_double), _u32, ctypes.POINTER(_u32)],
    "tessaro_read_text": [_handle, _i32, ctypes.c_char_p, _u32],
}

_lock = threading.Lock()
_library: ctypes.CDLL | None = None


def _package_dir() -> Path:
    return Path(__file__).resolve().parent


def _candidates() -> list[str]:
    explicit = os.environ.get(LIBRARY_VARIABLE)
    if explicit:
        return [explicit]
    beside = _package_dir() / LIBRARY_FILE
    # Beside the package first (a bundled copy), then the system's search path.
    return ([str(beside)] if beside.exists() else []) + [LIBRARY_FILE]


def _bind(library: ctypes.CDLL) -> ctypes.CDLL:
    for name, arguments in _SIGNATURES.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = _status
    return library


def _load_settings(candidate: str) -> dict[str, str]:
    """What the library should read from the environment while it loads, where the caller set
    nothing."""
    settings = {DIAGNOSTICS_VARIABLE: "stderr"}
    bundled_catalogue = _package_dir() / CATALOGUE_FILE
    if Path(candidate).parent == _package_dir() and bundled_catalogue.is_file():
        settings[RANGE_FILE_VARIABLE] = str(bundled_catalogue)
    return {name: value for name, value in settings.items() if not os.environ.get(name)}


def _load(candidate: str) -> ctypes.CDLL:
    chosen = _load_settings(candidate)
    os.environ.update(chosen)
    try:
        if os.name == "nt" and Path(candidate).parent == _package_dir():
            # Tessaro.dll lies beside tessaro-c.dll in the package.
            with os.add_dll_directory(str(_package_dir())):  # type: ignore[attr-defined]
                return _bind(ctypes.CDLL(candidate))
        # CDLL calls release the GIL: calls on different ports run in parallel.
        return _bind(ctypes.CDLL(candidate))
    finally:
        for name in chosen:
            os.environ.pop(name, None)


def library() -> ctypes.CDLL:
    """The loaded C library, loaded on first use. Raises LibraryNotFound."""
    global _library
    with _lock:
        if _library is None:
            failures = []
            for candidate in _candidates():
                try:
                    _library = _load(candidate)
                    break
                except (OSError, AttributeError) as error:
                    failures.append(f"{candidate}: {error}")
            else:
                raise LibraryNotFound(
                    f"cannot load the Tessaro C library ({'; '.join(failures)}); "
                    f"install libtessaro-c or set {LIBRARY_VARIABLE} to its file"
                )
        return _library


def status_text(status: int) -> str:
    """The C library's short English text for a status."""
    buffer = ctypes.create_string_buffer(TEXT_SIZE)
    library().tessaro_status_text(status, buffer, TEXT_SIZE)
    return buffer.value.decode("ascii", "replace")


def last_open_failure_text() -> str:
    """The C library's sentence on why this thread's last open failed, such as
    "no such port (/dev/COM3 does not exist)"."""
    buffer = ctypes.create_string_buffer(TEXT_SIZE)
    library().tessaro_last_open_failure_text(buffer, TEXT_SIZE)
    return buffer.value.decode("utf-8", "replace")
