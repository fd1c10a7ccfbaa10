"""Tessaro: analog-input modules (TQM-5502AI, TQM-5508AI) on serial ports.

    import tessaro

    print(tessaro.list_modules())            # ['COM3', ...]
    with tessaro.open("COM3") as module:
        print(module.name, module.firmware, module.channels)
        print(module.read())                 # every channel, one exchange
        module.set_range(0, minimum=4, maximum=20, unit="mA")

The package calls the C library libtessaro-c through ctypes. It looks for the library in the
file named by $TESSARO_C_LIBRARY when that is set, else beside the package, else on the
system's library path. The underlying library writes a few diagnostic lines to standard
output (for instance when a port cannot be opened).
"""

from ._errors import (
    InvalidArgument,
    LibraryNotFound,
    ModuleClosed,
    ModuleError,
    ModuleNotFound,
    PortInUse,
    TessaroError,
    Unsupported,
)
from ._library import LIBRARY_VARIABLE
from ._module import Module, Range, list_modules, open

__version__ = "1.0.2"

__all__ = [
    "InvalidArgument",
    "LIBRARY_VARIABLE",
    "LibraryNotFound",
    "Module",
    "ModuleClosed",
    "ModuleError",
    "ModuleNotFound",
    "PortInUse",
    "Range",
    "TessaroError",
    "Unsupported",
    "list_modules",
    "open",
]
