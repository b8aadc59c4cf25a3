#!/usr/bin/env python3
"""The page in headless Chromium, driven through chromedriver, as a user
would use it: files chosen through the page's own file input, outcomes read
from the page, downloads saved by the browser.

    page_test.py PAGE DEFMORPH [NAME...]

PAGE is build-web/defmorph.html, DEFMORPH the native program, whose report
lines the page must repeat exactly. NAME picks tests by name. Environment:
WEB_DIFFERENTIAL (generated sources, default 1000), WEB_SEED (default 1).
"""

import hashlib
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "reference"))

from webdriver import Driver  # noqa: E402

TAB = "\ue004"
ENTER = "\ue007"
ESCAPE = "\ue00c"
SPACE = " "

TESTS = []


def test(function):
    TESTS.append(function)
    return function


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def equal(actual, expected, what):
    if actual != expected:
        raise Failed(f"{what}: expected {expected!r}, got {actual!r}")


# What the page lists, one entry per file, in the order converted.
RESULTS = """
return Array.from(document.querySelectorAll('#results li'), (li) => ({
  name: li.querySelector('.name').textContent,
  status: Number(li.dataset.status),
  report: li.dataset.report || null,
  size: li.dataset.size ? Number(li.dataset.size) : null,
  sha256: li.dataset.sha256 || null,
  downloads: li.querySelectorAll('a[download]').length,
}));
"""


class Page:
    """The page in one browser session, loaded afresh for each test."""

    def __init__(self, driver, url, work):
        self.driver = driver
        self.url = url
        self.work = work

    def open(self):
        self.driver.get(self.url)
        self.driver.wait("return document.readyState === 'complete'")

    def choose(self, paths):
        """Hands the files to the page's file input, as the file dialog would."""
        self.driver.send_keys(self.driver.find("#files"), "\n".join(paths))

    def results(self, count, timeout=120):
        self.driver.wait(f"return document.querySelectorAll('#results li').length >= {count}", timeout)
        self.driver.wait("return document.getElementById('back-hint').hidden === false", timeout)
        return self.driver.script(RESULTS)

    def convert(self, paths, timeout=120):
        self.choose(paths)
        return self.results(len(paths), timeout)

    def download(self, index):
        """Clicks the download link of entry `index`; returns the bytes saved."""
        folder = tempfile.mkdtemp(dir=self.work, prefix="download-")
        self.driver.cdp("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        links = self.driver.command("POST", "/elements", {"using": "css selector", "value": "#results li"})
        item = list(links[index].values())[0]
        link = self.driver.command("POST", f"/element/{item}/element",
                                   {"using": "css selector", "value": "a[download]"})
        self.driver.click(list(link.values())[0])
        deadline = time.time() + 30
        while time.time() < deadline:
            names = os.listdir(folder)
            done = [n for n in names if not n.endswith(".crdownload")]
            if done and len(done) == len(names):
                equal(done, ["XOLT-PC.NEW"], "downloaded file name")
                with open(os.path.join(folder, done[0]), "rb") as f:
                    return f.read()
            time.sleep(0.05)
        raise Failed("no download arrived")


class Native:
    """The native program, for the report line it writes on a source."""

    def __init__(self, binary, work):
        self.binary = binary
        self.work = work

    def run(self, source_bytes):
        folder = tempfile.mkdtemp(dir=self.work, prefix="native-")
        with open(os.path.join(folder, "SOURCE.DEF"), "wb") as f:
            f.write(source_bytes)
        done = subprocess.run([self.binary, "SOURCE.DEF"], cwd=folder, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        target_path = os.path.join(folder, "XOLT-PC.NEW")
        target = None
        if os.path.exists(target_path):
            with open(target_path, "rb") as f:
                target = f.read()
        shutil.rmtree(folder)
        report = done.stdout.decode("latin-1").strip("\r\n") or None
        return done.returncode, report, target


def write(work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def expect_like_native(results, expectations):
    """Each page entry against the native program's status, report line and target."""
    equal(len(results), len(expectations), "entries listed")
    for result, (name, (status, report, target)) in zip(results, expectations):
        equal(result["name"], name, "entry name")
        if status == 0:
            equal(result["status"], 0, f"{name}: status")
            equal(result["size"], len(target), f"{name}: size")
            equal(result["sha256"], hashlib.sha256(target).hexdigest(), f"{name}: SHA-256")
            equal(result["downloads"], 1, f"{name}: download links")
        else:
            equal(result["report"], report, f"{name}: report line")
            equal(result["downloads"], 0, f"{name}: download links after a failure")
            equal(result["status"], 255, f"{name}: status")


GOLDEN = os.path.join(ROOT, "tests", "golden")


@test
def golden_conversions_byte_for_byte(page, native):
    cases = sorted(os.listdir(GOLDEN))
    cases = [c for c in cases if os.path.isdir(os.path.join(GOLDEN, c))]
    page.open()
    results = page.convert([os.path.join(GOLDEN, c, "SOURCE.DEF") for c in cases])
    expected = []
    for case in cases:
        with open(os.path.join(GOLDEN, case, "XOLT-PC.NEW"), "rb") as f:
            expected.append(("SOURCE.DEF", (0, None, f.read())))
    expect_like_native(results, expected)
    for index, case in enumerate(cases):
        equal(page.download(index), expected[index][1][2], f"{case}: the downloaded XOLT-PC.NEW")


def run_tests(names):
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    page_path = os.path.abspath(sys.argv[1])
    binary = os.path.abspath(sys.argv[2])
    chosen = [t for t in TESTS if not names or t.__name__ in names]
    work = tempfile.mkdtemp(prefix="web-page-test-")
    driver = Driver(work)
    passed = failed = 0
    try:
        page = Page(driver, "file://" + page_path, work)
        native = Native(binary, work)
        for function in chosen:
            started = time.time()
            try:
                function(page, native)
                passed += 1
                print(f"[ OK ] {function.__name__} ({time.time() - started:.1f} s)", flush=True)
            except Exception as error:  # noqa: BLE001 - every kind of fault fails the test
                failed += 1
                print(f"[FAIL] {function.__name__}: {error}", flush=True)
                if not isinstance(error, Failed):
                    traceback.print_exc()
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(run_tests(sys.argv[3:]))
