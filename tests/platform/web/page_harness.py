"""What the page's tests share: the page in a browser session (loading it,
handing it files, reading what it lists and saves), the native program
whose report lines it must repeat, the sources that fail, and a loopback
server for the page served over HTTP. A case is a function of the page and
the native program, registered with @test; it fails by raising Failed.
"""

import hashlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tools", "reference"))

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
        # Every uncaught error of the page's script from here on, for results().
        self.driver.script("""window.pageErrors = [];
            addEventListener('error', (e) => pageErrors.push(String(e.message)));
            addEventListener('unhandledrejection', (e) => pageErrors.push(String(e.reason)));""")

    def choose(self, paths):
        """Hands the files to the page's file input, as the file dialog would."""
        self.driver.send_keys(self.driver.find("#files"), "\n".join(paths))

    def results(self, count, timeout=120):
        """The entries once `count` are listed and nothing is left to do."""
        self.driver.wait(f"return document.querySelectorAll('#results li').length >= {count}", timeout)
        self.driver.wait("return document.getElementById('results').getAttribute('aria-busy') === 'false'", timeout)
        equal(self.driver.script("return window.pageErrors"), [], "errors of the page's script")
        return self.driver.script(RESULTS)

    def convert(self, paths, timeout=120):
        self.choose(paths)
        return self.results(len(paths), timeout)

    def download(self, index):
        """Clicks the download link of entry `index`; returns the bytes saved."""
        folder = self.driver.download_folder(self.work)
        item = self.driver.find_all("#results li")[index]
        self.driver.click(self.driver.find_all("a[download]", item)[0])
        return downloaded(folder)


def downloaded(folder):
    """The bytes of the one XOLT-PC.NEW that arrives in `folder`."""
    deadline = time.time() + 30
    while time.time() < deadline:
        names = os.listdir(folder)
        done = [n for n in names if not n.endswith((".crdownload", ".part"))]
        if done and len(done) == len(names):
            equal(done, ["XOLT-PC.NEW"], "downloaded file name")
            path = os.path.join(folder, done[0])
            if os.path.getsize(path) > 0 or time.time() > deadline - 25:
                with open(path, "rb") as f:
                    return f.read()
        time.sleep(0.05)
    raise Failed("no download arrived")


class Native:
    """The native program, for the report line it writes on a source; run
    under `prefix` when given."""

    def __init__(self, binary, work, prefix=()):
        self.binary = binary
        self.work = work
        self.prefix = list(prefix)

    def run_path(self, path):
        """The program on the file at `path`, in its folder; status and report."""
        done = subprocess.run([*self.prefix, self.binary, os.path.basename(path)], cwd=os.path.dirname(path),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout.decode("latin-1").strip("\r\n") or None, None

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


def reference_source(overrides, entries=(), pelk=True):
    from make_golden import source
    return source(overrides, entries, pelk)


def failing_sources():
    """Sources that fail in each way a source's content can, by name."""
    entries = [b"one", b"two"]
    sample = open(os.path.join(ROOT, "examples", "SAMPLE.DEF"), "rb").read()
    lines = sample.split(b"\r\n")
    return {
        "EMPTY.DEF": b"",
        "CUT.DEF": b"\r\n".join(lines[:9]) + b"\r\n",
        "OVERFLOW.DEF": reference_source({8: b"3.5E38"}),
        "SUFFIX.DEF": reference_source({9: b"40000%"}),
        "LONGITEM.DEF": reference_source({5: b"x" * 32767}),
        # E059 in front of a colon-less E057 that is already as long as an item may be.
        "JOINED.DEF": reference_source({57: b"y" * 32766, 59: b'"C:"'}),
        "SHORTLIST.DEF": reference_source({252: b"3"}, entries),
        "NOPELK.DEF": reference_source({1: b"Site pelk"}, pelk=True),
    }


class other_browser:
    """A second browser of the page's kind for the length of a with block,
    started with Chromium's `chromium_args` or Firefox's `firefox_prefs`,
    under `prefix` when given."""

    def __init__(self, page, chromium_args=(), firefox_prefs=None, prefix=()):
        self.kind = type(page.driver)
        self.options = {"extra_args": chromium_args, "prefs": firefox_prefs, "prefix": prefix}
        self.work = page.work

    def __enter__(self):
        self.driver = self.kind(self.work, **self.options)
        return self.driver

    def __exit__(self, *exc):
        self.driver.quit()


# Root reads past a file's permissions; without these two capabilities it
# reads as its owner does.
WITHOUT_READING_RIGHTS = ["setpriv", "--bounding-set=-dac_override,-dac_read_search",
                          "--inh-caps=-dac_override,-dac_read_search", "--"]


class unprivileged:
    """A browser of the page's kind and the native program, each without
    the right to read a file its permissions refuse, for the length of a
    with block: as root, run by setpriv; otherwise as they are."""

    def __init__(self, page, native):
        self.prefix = WITHOUT_READING_RIGHTS if os.geteuid() == 0 else []
        self.browser = other_browser(page, prefix=self.prefix)
        self.program = Native(native.binary, native.work, self.prefix)

    def __enter__(self):
        return self.browser.__enter__(), self.program

    def __exit__(self, *exc):
        self.browser.__exit__(*exc)


class Recorder(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        Recorder.requests.append(self.path)
        super().do_GET()


class served:
    """`folder` served over HTTP on the loopback for the length of a with
    block, every path asked for recorded in Recorder.requests."""

    def __init__(self, folder):
        self.server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), lambda *a, **k: Recorder(*a, directory=folder, **k))

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return f"http://127.0.0.1:{self.server.server_address[1]}"

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
