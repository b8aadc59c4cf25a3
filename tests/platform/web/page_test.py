#!/usr/bin/env python3
"""The page in headless Chromium, driven through chromedriver, as a user
would use it: files chosen through the page's own file input, outcomes read
from the page, downloads saved by the browser.

    page_test.py [--firefox] PAGE DEFMORPH [NAME...]

PAGE is build-web/defmorph.html, DEFMORPH the native program, whose report
lines the page must repeat exactly. NAME picks tests by name. The browser
is Chromium through chromedriver, or with --firefox Firefox ESR through its
own remote protocol; only Chromium reports its network requests, so under
Firefox the served page's server alone witnesses them. Environment:
WEB_DIFFERENTIAL (generated sources, default 1000), WEB_SEED (default 1).

The cases are in page_cases.py, failure_cases.py, exactness_cases.py and
access_cases.py, what they share in page_harness.py.
"""

import os
import shutil
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import marionette  # noqa: E402
import webdriver  # noqa: E402
from page_harness import TESTS, Failed, Native, Page  # noqa: E402

# The cases, registered in this order as their modules load.
import page_cases  # noqa: E402,F401
import failure_cases  # noqa: E402,F401
import exactness_cases  # noqa: E402,F401
import access_cases  # noqa: E402,F401


def run_tests(arguments):
    firefox = arguments[:1] == ["--firefox"]
    arguments = arguments[1:] if firefox else arguments
    if len(arguments) < 2:
        sys.stderr.write(__doc__)
        return 2
    page_path = os.path.abspath(arguments[0])
    binary = os.path.abspath(arguments[1])
    names = arguments[2:]
    chosen = [t for t in TESTS if not names or t.__name__ in names]
    work = tempfile.mkdtemp(prefix="web-page-test-")
    driver = (marionette if firefox else webdriver).Driver(work)
    print(f"in {driver.name}", flush=True)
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
    sys.exit(run_tests(sys.argv[1:]))
