#!/usr/bin/python3
"""The station page of `tessaro serve` in headless Chromium, against two simulated modules.

Checks what a person at the desk sees: both modules with their units, values that change as
the modules' values move, a chart with points, a module that is unplugged shown as down and
then up again once it is back, and a range set over the API showing in the table. Saves
screenshots of the page along the way.

Usage: page_test.py --tessaro PROGRAM --sim-control PROGRAM --catalogue FILE --screenshots DIR
"""
import argparse
import json
import math
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.chrome.service import Service as DriverService
from selenium.webdriver.common.by import By


def hex_text(text):
    return text.encode().hex() if text else "-"


def hex_list(texts):
    return ",".join(hex_text(t) for t in texts) if texts else "-"


class SimControl:
    """Simulated modules in tessaro-sim-control, driven over its line protocol."""

    def __init__(self, program, folder):
        port_file = os.path.join(folder, "sim-control.port")
        self.process = subprocess.Popen([program, "--port-file", port_file])
        deadline = time.monotonic() + 10
        while not (os.path.exists(port_file) and open(port_file).read().strip()):
            if time.monotonic() > deadline:
                raise RuntimeError("tessaro-sim-control did not start")
            time.sleep(0.05)
        self.socket = socket.create_connection(("127.0.0.1", int(open(port_file).read())))
        self.reader = self.socket.makefile("r")
        self.lock = threading.Lock()
        self.port_dir = self.ask("hello")

    def ask(self, line):
        with self.lock:
            self.socket.sendall((line + "\n").encode())
            answer = self.reader.readline().strip()
        if not answer.startswith("ok"):
            raise RuntimeError(f"{line}: {answer}")
        return answer[3:]

    def plug(self, port, name, codes, values):
        number = port[3:]
        answer = self.ask(f"module {hex_text(port)} {hex_text('ttyVCP' + number)} {hex_text(name)} "
                          f"{hex_text('1.00')} {hex_list(codes)} {hex_list(values)} 0")
        return int(answer.split()[0])

    def unplug(self, module):
        self.ask(f"drop {module}")

    def set_value(self, module, channel, value):
        self.ask(f"setvalue {module} {channel} {hex_text(value)}")

    def close(self):
        self.socket.close()
        self.process.terminate()
        self.process.wait(10)


def wait_for(what, check, timeout):
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = check()
        except StaleElementReferenceException:
            result = None  # the page redrew the element between finding and reading it
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for: {what}")
        time.sleep(0.1)


def module_text(value):
    return f"{value:+07.3f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tessaro", required=True)
    parser.add_argument("--sim-control", required=True)
    parser.add_argument("--catalogue", required=True)
    parser.add_argument("--screenshots", required=True)
    args = parser.parse_args()
    os.makedirs(args.screenshots, exist_ok=True)

    folder = tempfile.mkdtemp(prefix="tessaro-page-")
    os.chdir(folder)  # the tests' copy of the library reads its catalogue here
    with open(args.catalogue) as source, open("ai_value_range_info.json", "w") as target:
        target.write(source.read())

    sims = SimControl(args.sim_control, folder)
    com1 = sims.plug("COM1", "TQM-5502AI", ["0A", "0B"], ["+03.125", "+12.500"])
    com2 = sims.plug("COM2", "TQM-5508AI", ["0A"] * 8, [module_text(v) for v in (1, 2, 3, 4, 5, 6, 7, 8)])
    service = subprocess.Popen([args.tessaro, "serve", "--listen", "127.0.0.1:0", "--allow-set",
                                "--history", "10m", "--port-dir", sims.port_dir],
                               stdout=subprocess.PIPE, stderr=open("serve.log", "w"), text=True)
    stop_moving = threading.Event()
    driver = None
    try:
        url = service.stdout.readline().strip()
        assert re.fullmatch(r"http://127\.0\.0\.1:\d+/", url), url

        # Values that move, so the trend shows one.
        def move():
            t = 0
            while not stop_moving.is_set():
                sims.set_value(com1, 1, module_text(12 + 6 * math.sin(t / 2)))
                sims.set_value(com2, 0, module_text(5 + 4 * math.sin(t / 3)))
                sims.set_value(com2, 5, module_text(6 + 3 * math.cos(t / 4)))
                t += 1
                stop_moving.wait(0.4)

        mover = threading.Thread(target=move)
        mover.start()

        options = webdriver.ChromeOptions()
        for flag in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=1280,980"]:
            options.add_argument(flag)
        options.binary_location = "/usr/bin/chromium"
        driver = webdriver.Chrome(service=DriverService("/usr/bin/chromedriver"), options=options)
        driver.get(url)

        def cell(port, channel, kind):
            cells = driver.find_elements(
                By.CSS_SELECTOR, f'section.module[data-port="{port}"] tr[data-channel="{channel}"] td.{kind}')
            return cells[0].text if cells else None

        def state(port):
            badges = driver.find_elements(By.CSS_SELECTOR, f'section.module[data-port="{port}"] .state')
            return badges[0].text if badges else None

        # Both modules with their identity and units.
        wait_for("both modules shown", lambda: state("COM1") == "up" and state("COM2") == "up", 20)
        rows = driver.find_elements(By.CSS_SELECTOR, "section.module tbody tr")
        assert len(rows) == 10, len(rows)
        assert "TQM-5508AI" in driver.find_element(By.CSS_SELECTOR, 'section.module[data-port="COM2"] .identity').text
        units = [cell("COM1", c, "unit") for c in range(2)] + [cell("COM2", c, "unit") for c in range(8)]
        assert units == ["V", "mA"] + ["V"] * 8, units
        assert cell("COM1", 0, "range") == "0..10 V"

        # Values follow the module.
        sims.set_value(com1, 0, "+07.250")
        wait_for("a new value in the table", lambda: cell("COM1", 0, "value") == "+07.250", 5)
        seen = {cell("COM2", 0, "value")}
        wait_for("a moving value", lambda: seen.add(cell("COM2", 0, "value")) or len(seen) >= 3, 10)

        # The charts have points, and zoom keeps them.
        rows_in = "return window.tessaro.modules.get(arguments[0]).chart?.numRows() || 0"
        wait_for("points in both charts",
                 lambda: driver.execute_script(rows_in, "COM1") >= 10 and driver.execute_script(rows_in, "COM2") >= 10, 15)
        driver.find_element(By.CSS_SELECTOR, 'button.zoom[data-seconds="60"]').click()
        time.sleep(1.5)
        window = driver.execute_script("return window.tessaro.modules.get('COM1').chart.xAxisRange()")
        assert 55_000 <= window[1] - window[0] <= 65_000, window
        driver.save_screenshot(os.path.join(args.screenshots, "serve-page.png"))

        # Unplugged: down, with the time it went; plugged in again: up.
        sims.unplug(com1)
        wait_for("COM1 shown as down", lambda: state("COM1") == "down", 5)
        reason = driver.find_element(By.CSS_SELECTOR, 'section.module[data-port="COM1"] .reason').text
        assert reason.startswith("down since "), reason
        assert state("COM2") == "up"
        time.sleep(1)
        driver.save_screenshot(os.path.join(args.screenshots, "serve-page-down.png"))
        com1 = sims.plug("COM1", "TQM-5502AI", ["0A", "0B"], ["+07.250", "+12.500"])
        wait_for("COM1 up again", lambda: state("COM1") == "up", 6)
        wait_for("COM1's values again", lambda: cell("COM1", 0, "value") == "+07.250", 5)

        # A range set through the API shows in the table.
        request = urllib.request.Request(url + "api/v1/modules/COM1/channels/0/range", method="PUT",
                                         data=json.dumps({"minimum": 4, "maximum": 20, "unit": "mA"}).encode(),
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=20) as answer:
            assert json.load(answer)["unit"] == "mA"
        wait_for("the new range in the table", lambda: cell("COM1", 0, "unit") == "mA", 5)
        assert cell("COM1", 0, "range") == "4..20 mA"

        # The CSV button leads to the history.
        link = driver.find_element(By.ID, "csv").get_attribute("href")
        with urllib.request.urlopen(link, timeout=10) as answer:
            assert answer.read().decode().startswith("time,port,channel,value,unit,error\n")

        errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
        assert not errors, errors[:3]
        print("page test passed")
    finally:
        stop_moving.set()
        if driver:
            driver.quit()
        service.terminate()
        code = service.wait(20)
        sims.close()
        print(open(os.path.join(folder, "serve.log")).read(), file=sys.stderr)
    if code != 0:
        raise AssertionError(f"tessaro serve ended with {code}")


if __name__ == "__main__":
    main()
