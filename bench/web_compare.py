#!/usr/bin/env python3
"""The page beside the native program on the maximal source, and the page's
load size.

    web_compare.py [--firefox] PAGE DEFMORPH [RUNS]

PAGE is build-web/defmorph.html (make web), DEFMORPH the native program
(make program). The maximal source is converted RUNS times (default 20) by
the native program in a tmpfs and RUNS times in the page in headless
Chromium (or Firefox ESR), where the worker times each run from a fresh instance of the
module to the run's end, and apart the time it waited for the browser to
read the file. Prints the medians, their ratios and the page's size as
served with gzip.
"""

import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "host", "web"))

import marionette  # noqa: E402
import webdriver  # noqa: E402


def main():
    arguments = sys.argv[1:]
    firefox = arguments[:1] == ["--firefox"]
    arguments = arguments[1:] if firefox else arguments
    if len(arguments) < 2:
        sys.stderr.write(__doc__)
        return 2
    page = os.path.abspath(arguments[0])
    binary = os.path.abspath(arguments[1])
    runs = int(arguments[2]) if len(arguments) > 2 else 20
    work = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None, prefix="web-bench-")
    try:
        source = os.path.join(work, "SOURCE.DEF")
        subprocess.run([sys.executable, os.path.join(HERE, "make_maximal.py"), source], check=True)
        size = os.path.getsize(source)

        native = []
        for _ in range(runs):
            started = time.perf_counter()
            subprocess.run([binary, "SOURCE.DEF"], cwd=work, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, check=True)
            native.append((time.perf_counter() - started) * 1000)

        copies = []
        for i in range(runs):
            copy = os.path.join(work, f"MAXIMAL{i:02d}.DEF")
            shutil.copyfile(source, copy)
            copies.append(copy)
        driver = (marionette if firefox else webdriver).Driver(work)
        try:
            driver.get("file://" + page)
            driver.wait("return document.readyState === 'complete'")
            driver.send_keys(driver.find("#files"), "\n".join(copies))
            driver.wait(f"return document.querySelectorAll('#results li').length >= {runs}", 600)
            times = driver.script("""return Array.from(document.querySelectorAll('#results li'),
                (li) => [Number(li.dataset.status), Number(li.dataset.milliseconds),
                         Number(li.dataset.readingMilliseconds)]);""")
        finally:
            driver.quit()
        if any(status != 0 for status, _, _ in times):
            print("the page did not convert every copy")
            return 1
        in_page = [ms for _, ms, _ in times]
        converting = [ms - reading for _, ms, reading in times]

        with open(page, "rb") as f:
            html = f.read()
        wasm = os.path.join(os.path.dirname(page), "defmorph.wasm")
        print(f"maximal source: {size:,} bytes, {runs} runs each")
        print(f"native (whole process, tmpfs): median {statistics.median(native):.1f} ms, "
              f"min {min(native):.1f} ms")
        print(f"page in {driver.name} (worker, fresh instance to end): median {statistics.median(in_page):.1f} ms, "
              f"min {min(in_page):.1f} ms")
        print(f"  of which converting, the file's bytes in hand: median "
              f"{statistics.median(converting):.1f} ms, min {min(converting):.1f} ms")
        print(f"ratio of medians: {statistics.median(in_page) / statistics.median(native):.2f}x, "
              f"converting alone {statistics.median(converting) / statistics.median(native):.2f}x")
        print(f"page: {len(html):,} bytes, gzip -6 {len(gzip.compress(html, 6)):,} bytes, "
              f"gzip -9 {len(gzip.compress(html, 9)):,} bytes; "
              f"module {os.path.getsize(wasm):,} bytes")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
