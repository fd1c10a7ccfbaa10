"""What a script sees: clean standard output, the names a star import brings, and
python3 -m tessaro list|read|watch."""

from __future__ import annotations

import csv
import io
import os
import re
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from helpers import EIGHT_CHANNELS, TWO_CHANNELS, port_is_free, run_python

# A script that prints CSV while a port fails: the library reports the failure with its
# lines "COM connect err=0x8" and "Failed to connect COM9".
CSV_SCRIPT = (
    "import tessaro\n"
    "print('port,status')\n"
    "try:\n"
    "    tessaro.open('COM9')\n"
    "except tessaro.ModuleNotFound:\n"
    "    print('COM9,missing')\n"
    "import os; print('variable after load:', os.environ.get('TESSARO_DIAGNOSTICS'))\n"
)
LIBRARY_LINES = "COM connect err=0x8 \nFailed to connect COM9\n"


@pytest.mark.parametrize(
    "setting, out, err",
    [
        (None, "port,status\nCOM9,missing\nvariable after load: None\n", LIBRARY_LINES),
        ("stdout", "port,status\n" + LIBRARY_LINES + "COM9,missing\nvariable after load: stdout\n", ""),
        ("off", "port,status\nCOM9,missing\nvariable after load: off\n", ""),
    ],
)
def test_library_lines_stay_off_standard_output_unless_asked_for(port_dir, catalogue_dir, setting, out, err) -> None:
    environment = dict(os.environ)
    environment.pop("TESSARO_DIAGNOSTICS", None)
    if setting:
        environment["TESSARO_DIAGNOSTICS"] = setting
    result = subprocess.run([sys.executable, "-c", CSV_SCRIPT], cwd=catalogue_dir, env=environment,
                            capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout, result.stderr) == (0, out, err)


def test_a_star_import_leaves_the_built_in_open_alone(catalogue_dir) -> None:
    result = run_python(
        "import builtins, tessaro\n"
        "from tessaro import *\n"
        "print(open is builtins.open, callable(tessaro.open), watch is tessaro.watch)\n",
        catalogue_dir,
    )
    assert (result.returncode, result.stdout) == (0, "True True True\n"), result.stderr


def run_module(arguments: list[str], cwd: Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "tessaro", *arguments], cwd=cwd, capture_output=True, text=True,
                          timeout=60)


def test_list(simulate, catalogue_dir) -> None:
    simulate(["--port", "COM3", "--alias", "ttyVCP3", *TWO_CHANNELS],
             ["--port", "COM10", "--alias", "ttyVCP10", *EIGHT_CHANNELS])
    text = run_module(["list"], catalogue_dir)
    assert (text.returncode, text.stderr) == (0, "")
    assert text.stdout.splitlines() == [
        "PORT   NAME        FIRMWARE  CHANNELS",
        "COM3   TQM-5502AI  1.00      2",
        "COM10  TQM-5508AI  1.00      8",
    ]
    table = run_module(["list", "--format", "csv"], catalogue_dir)
    assert list(csv.reader(io.StringIO(table.stdout))) == [
        ["port", "name", "firmware", "channels"], ["COM3", "TQM-5502AI", "1.00", "2"], ["COM10", "TQM-5508AI", "1.00", "8"]]


def test_read(com3, catalogue_dir) -> None:
    values = run_module(["read", "COM3", "--format", "csv"], catalogue_dir)
    assert (values.returncode, values.stdout) == (0, "port,channel,value\nCOM3,0,1.25\nCOM3,1,-12.0\n"), values.stderr
    ranges = run_module(["read", "COM3", "-c", "1", "--ranges"], catalogue_dir)
    assert ranges.returncode == 0, ranges.stderr
    assert ranges.stdout.splitlines() == ["PORT  CHANNEL  VALUE  UNIT  MINIMUM  MAXIMUM", "COM3  1        -12.0  mA    4        20"]


@pytest.mark.parametrize(
    "arguments, code, message",
    [
        (["read", "COM3", "COM9", "--format", "csv"], 3, "COM9: no such port"),
        (["read", "COM9"], 1, "COM9: no such port"),
        (["read", "COM3", "-c", "5"], 2, "channel 5 does not exist"),
        (["watch", "COM3", "-i", "0"], 2, "not above 0"),
        (["read"], 2, "PORT"),
    ],
)
def test_failures_have_their_exit_codes(com3, catalogue_dir, arguments, code, message) -> None:
    result = run_module(arguments, catalogue_dir)
    assert result.returncode == code, result.stderr
    assert message in result.stderr
    if code == 3:
        assert result.stdout == "port,channel,value\nCOM3,0,1.25\nCOM3,1,-12.0\n"


def test_watch_writes_csv_with_units(com3, catalogue_dir) -> None:
    result = run_module(["watch", "COM3", "-i", "0.5", "-n", "2", "--format", "csv"], catalogue_dir)
    assert result.returncode == 0, result.stderr
    rows = list(csv.reader(io.StringIO(result.stdout)))
    assert rows[0] == ["time", "port", "channel", "value", "unit", "error"]
    assert [row[1:] for row in rows[1:]] == [["COM3", "0", "1.25", "V", ""], ["COM3", "1", "-12.0", "mA", ""]] * 2
    assert all(row[0].endswith("Z") and "T" in row[0] for row in rows[1:])


def test_ctrl_c_ends_a_watch_cleanly(com3, catalogue_dir, port_dir) -> None:
    watcher = subprocess.Popen([sys.executable, "-m", "tessaro", "watch", "COM3", "-i", "0.5", "--format", "csv"],
                               cwd=catalogue_dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert watcher.stdout is not None
    lines = [watcher.stdout.readline() for _ in range(3)]  # the header and one sweep
    watcher.send_signal(signal.SIGINT)
    rest, errors = watcher.communicate(timeout=30)
    assert watcher.returncode == 0, errors
    assert lines[0] == "time,port,channel,value,unit,error\n"
    assert all(line.endswith("\n") and line.count(",") == 5 for line in lines + rest.splitlines(keepends=True))
    assert port_is_free(port_dir / "COM3")


ROOT = Path(__file__).resolve().parents[2]


def _documented_scripts() -> dict[str, str]:
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    in_readme = re.search(r"into a CSV log with units, until Ctrl-C:\n\n```python\n(.*?)```", readme, re.S)
    manual = (ROOT / "cli" / "tessaro.h2m").read_text(encoding="utf-8")
    in_manual = re.search(r"\[FROM PYTHON\].*?\n\.nf\n(.*?)\.fi\n", manual, re.S)
    assert in_readme and in_manual, "the logging script is no longer where the README and the manual show it"
    return {"README": in_readme.group(1), "manual": in_manual.group(1).replace("\\-", "-")}


def test_the_documented_logging_script_logs_units_until_ctrl_c(simulate, catalogue_dir, port_dir) -> None:
    scripts = _documented_scripts()
    assert scripts["README"] == scripts["manual"]
    simulate(["--port", "COM3", *TWO_CHANNELS], ["--port", "COM4", *TWO_CHANNELS])
    logger = subprocess.Popen([sys.executable, "-c", scripts["README"]], cwd=catalogue_dir,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert logger.stdout is not None
    lines = [logger.stdout.readline() for _ in range(5)]  # the header and one sweep of each port
    logger.send_signal(signal.SIGINT)
    logger.communicate(timeout=30)
    rows = list(csv.reader(io.StringIO("".join(lines))))
    assert rows[0] == ["time", "port", "channel", "value", "unit", "error"]
    assert sorted(tuple(row[1:]) for row in rows[1:]) == [
        ("COM3", "0", "1.25", "V", ""), ("COM3", "1", "-12.0", "mA", ""),
        ("COM4", "0", "1.25", "V", ""), ("COM4", "1", "-12.0", "mA", "")]
    assert port_is_free(port_dir / "COM3") and port_is_free(port_dir / "COM4")
