"""What the test files share besides fixtures."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path

TWO_CHANNELS = ["--name", "TQM-5502AI", "--firmware", "1.00", "--codes", "0A,0B", "--values", "+01.250,-12.000"]
EIGHT_CHANNELS = ["--name", "TQM-5508AI", "--firmware", "1.00"]


def run_python(code: str, cwd: Path) -> subprocess.CompletedProcess:
    """Runs code in a second Python process with this one's environment."""
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, capture_output=True, text=True, timeout=60)


def port_is_free(path: Path) -> bool:
    """Whether nobody holds the port at path (the library takes it with flock)."""
    import fcntl
    import os

    descriptor = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False
    finally:
        os.close(descriptor)


def watch_threads() -> list:
    """The threads of watches still running in this process."""
    import threading

    return [thread for thread in threading.enumerate() if thread.name.startswith("tessaro-watch-")]
