"""Tessaro: analog-input modules (TQM-5502AI, TQM-5508AI) on serial ports.

    import tessaro

    for found in tessaro.list_modules():     # ModuleInfo(port='COM3', name=..., firmware=..., channels=2)
        print(found)
    with tessaro.open("COM3") as module:
        print(module.name, module.firmware, module.channels)
        print(module.read())                 # every channel, one exchange
        print(module.read_with_units())      # [Reading(channel=0, value=1.25, unit='V'), ...]
        module.set_range(0, minimum=4, maximum=20, unit="mA")
    for sample in tessaro.watch(["COM3", "COM4"], interval=1.0, count=10):
        print(sample.time, sample.port, sample.channel, sample.value, sample.unit)

The package calls the C library libtessaro-c through ctypes. It looks for the library in the
file named by $TESSARO_C_LIBRARY when that is set, else beside the package (the wheel carries
it there, with libTessaro and the range catalogue), else on the system's library path. The
library's diagnostic lines (for instance when a port cannot be opened) go to standard error
unless $TESSARO_DIAGNOSTICS says otherwise (stdout, stderr or off). ``python3 -m tessaro``
lists, reads and watches modules from the command line.

``from tessaro import *`` brings the names below but not ``open``, which would hide the
built-in one: call it as ``tessaro.open``.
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
from ._module import Module, ModuleInfo, Range, Reading, list_modules, open, open_many
from ._watch import Sample, Watch, watch

__version__ = "1.0.2"

__all__ = [
    "InvalidArgument",
    "LIBRARY_VARIABLE",
    "LibraryNotFound",
    "Module",
    "ModuleClosed",
    "ModuleError",
    "ModuleInfo",
    "ModuleNotFound",
    "PortInUse",
    "Range",
    "Reading",
    "Sample",
    "TessaroError",
    "Unsupported",
    "Watch",
    "list_modules",
    "open_many",
    "watch",
]
