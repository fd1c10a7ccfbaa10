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
