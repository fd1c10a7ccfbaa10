"""The exceptions of the tessaro package: one base class, one class per kind of failure."""

from __future__ import annotations


class TessaroError(Exception):
    """Base of every error the package raises.

    Attributes:
        status: the library's status code (an unsigned 32-bit number), or None when the
            failure happened before the library was called.
        port: the port name the failure concerns, or None.
    """

    def __init__(self, message: str, status: int | None = None, port: str | None = None) -> None:
        super().__init__(message)
        self.status = status
        self.port = port


class InvalidArgument(TessaroError, ValueError):
    """An argument the library refuses: a port name, a channel, a range, a size."""


class ModuleClosed(InvalidArgument):
    """The module was closed; open it again to go on."""


class ModuleNotFound(TessaroError):
    """No port of that name, or no module answered on it."""


class PortInUse(TessaroError):
    """Another program (or another copy of the library) holds the port."""


class ModuleError(TessaroError):
    """The module gave no valid reply, or the range catalogue lacks what was asked."""


class Unsupported(TessaroError):
    """The range is not supported by the module's firmware."""


class LibraryNotFound(TessaroError):
    """The C library libtessaro-c could not be loaded."""
