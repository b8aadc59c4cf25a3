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
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "reference"))

import marionette  # noqa: E402
import webdriver  # noqa: E402

TAB = "\ue004"
ENTER = "\ue007"
ESCAPE = "\ue00c"
SPACE = " "
SHIFT = "\ue008"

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
        self.driver.wait(f"return document.querySelectorAll('#results li').length >= {count}", timeout)
        self.driver.wait("return document.getElementById('back-hint').hidden === false", timeout)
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
def page_is_small(page, native):
    """One file, loaded whole before anything converts: under 300 KB as a
    server sends it with gzip."""
    import gzip
    with open(page.url[len("file://"):], "rb") as f:
        size = len(gzip.compress(f.read(), 6))
    check(size < 300_000, f"the page is {size:,} bytes with gzip")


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



SCREEN_ROWS = "return Array.from(document.querySelectorAll('#screen .row'), (row) => row.textContent);"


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


@test
def failures_as_the_program_reports_them(page, native):
    sources = failing_sources()
    paths = [write(page.work, name, data) for name, data in sources.items()]
    page.open()
    results = page.convert(paths)
    expected = [(name, native.run(data)) for name, data in sources.items()]
    check(sum(1 for _, (status, _, _) in expected if status == 255) >= 7, "most cases fail natively")
    expect_like_native(results, expected)
    # The last one's screen: the report where the program's output stands, and the prompt.
    rows = page.driver.script(SCREEN_ROWS)
    last_report = expected[-1][1][1]
    if last_report:
        check(any(row.rstrip() == last_report for row in rows), f"report on the screen: {rows}")
    live = page.driver.script("return document.getElementById('live').textContent")
    check(live.startswith(list(sources)[-1] + ": "), f"live region names the file: {live!r}")


@test
def failure_report_on_the_screen(page, native):
    # Cut late, after the status line is up.
    sample = open(os.path.join(ROOT, "examples", "SAMPLE.DEF"), "rb").read()
    data = b"\r\n".join(sample.split(b"\r\n")[:90]) + b"\r\n"
    status, report, _ = native.run(data)
    equal(status, 255, "native status")
    page.open()
    page.convert([write(page.work, "CUT.DEF", data)])
    rows = [row.rstrip() for row in page.driver.script(SCREEN_ROWS)]
    # Written like the program at the console: the text area scrolls, row 25 stays blank.
    equal(rows[18:25], [" " * 14 + "Reading Data Elements", "", report, "",
                        "Hit any key to return to system", "", ""], "rows 19-25")
    # Four line ends moved the banner's row 5 to row 1; 0xE1 shows as its glyph.
    equal(rows[0], " " * 20 + "Convert Pelk .DEF files to XOLT 17.5\u00df", "row 1 after scrolling")
    equal(len(page.driver.script(SCREEN_ROWS)[0]), 80, "columns in a row")
    # Drawn in the PC palette: the banner's light red and the report's light grey, on black.
    colours = page.driver.script("""
        const colourOf = (text) => {
          const span = Array.from(document.querySelectorAll('#screen span span'))
            .find((s) => s.textContent.includes(text));
          const style = getComputedStyle(span);
          return [style.color, style.backgroundColor];
        };
        return [colourOf('Convert Pelk'), colourOf('Input past end')];""")
    equal(colours, [["rgb(255, 85, 85)", "rgb(0, 0, 0)"], ["rgb(170, 170, 170)", "rgb(0, 0, 0)"]],
          "colours of the banner and the report")


def bad_inputs(work):
    sample = open(os.path.join(ROOT, "examples", "SAMPLE.DEF"), "rb").read()
    cut = sample.index(b",") + 1
    return {
        "nul-bytes.def": b"\0" * (1 << 20),
        "empty.def": b"",
        "picture.png": bytes(range(256)) * 64,
        "utf-16.def": "Harbour Office Pelk,Second,Third\r\n".encode("utf-16"),
        "one long line.def": b"z" * (3 << 20),
        # 100 MB of blanks between two items: read through, then converted.
        "huge 100 MB.def": sample[:cut] + b" " * (100 << 20) + sample[cut:],
        "conf (1) ü 名前 \"q\" <b>&amp;.def": sample,
        ".def": sample,
    }


@test
def bad_inputs_each_from_a_fresh_start(page, native):
    inputs = bad_inputs(page.work)
    paths = [write(page.work, name, data) for name, data in inputs.items()]
    page.open()
    page.choose(paths)
    # While the 100 MB file is read, the page still answers and paints.
    page.driver.wait("return (document.getElementById('run-name').textContent || '').includes('huge')", 60)
    frames = page.driver.async_script("""
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() =>
          done(document.getElementById('run-name').textContent)));""")
    check("huge" in frames, f"frames painted while the huge file converts, now at {frames!r}")
    results = page.results(len(paths), timeout=300)
    expected = [(name, native.run(data)) for name, data in inputs.items()]
    expect_like_native(results, expected)


@test
def file_changed_after_choosing(page, native):
    """A file changed on the disk after it was chosen: Chromium refuses to
    read it on, which the run reports as the device failing; Firefox hands
    over the bytes as chosen."""
    sample = open(os.path.join(ROOT, "examples", "SAMPLE.DEF"), "rb").read()
    cut = sample.index(b",") + 1
    slow = write(page.work, "slow.def", sample[:cut] + b" " * (100 << 20) + sample[cut:])
    later = write(page.work, "later.def", sample)
    page.open()
    page.choose([slow, later])
    page.driver.wait("return document.getElementById('run-name').textContent.includes('slow')")
    with open(later, "ab") as f:
        f.write(b"changed")
    results = page.results(2, timeout=300)
    equal(results[0]["status"], 0, "the slow file")
    if page.driver.name == "chromium":
        equal(results[1]["report"],
              "Device I/O error in line 1 of module DEFMORPH at address 2000:0020", "the changed file")
    else:
        equal(results[1]["sha256"], results[0]["sha256"], "the changed file, as chosen")


@test
def each_conversion_starts_afresh(page, native):
    """A file converts the same whatever came before it in the same page."""
    long_strings = os.path.join(GOLDEN, "long-strings", "SOURCE.DEF")
    sample = os.path.join(GOLDEN, "sample", "SOURCE.DEF")
    cut = write(page.work, "CUT.DEF", failing_sources()["CUT.DEF"])
    joined = write(page.work, "JOINED.DEF", failing_sources()["JOINED.DEF"])
    page.open()
    results = page.convert([sample, long_strings, cut, sample, joined, cut, long_strings, sample])
    by_name = {}
    for path, result in zip([sample, long_strings, cut, sample, joined, cut, long_strings, sample], results):
        by_name.setdefault(path, []).append(result)
    for path, seen in by_name.items():
        check(all(r == seen[0] for r in seen), f"{path} converted differently on a later turn: {seen}")
    equal(results[0]["sha256"], hashlib.sha256(open(os.path.join(GOLDEN, "sample", "XOLT-PC.NEW"), "rb").read()).hexdigest(), "sample")


@test
def keyboard_alone(page, native):
    page.open()
    page.driver.keys(TAB)
    equal(page.driver.script("return document.activeElement.id"), "files", "first Tab")
    page.convert([os.path.join(GOLDEN, "sample", "SOURCE.DEF"), write(page.work, "CUT.DEF", failing_sources()["CUT.DEF"])])
    # The run's end stands on the screen, which has the focus, until a key.
    equal(page.driver.script("return document.activeElement.id"), "screen", "focus after the run")
    page.driver.keys("x")
    equal(page.driver.script("return document.body.classList.contains('showing-run')"), False, "screen after a key")
    equal(page.driver.script("return document.activeElement.id"), "files", "focus after a key")
    # On to the first entry's download, taken with Enter.
    page.driver.keys(TAB)
    equal(page.driver.script("return document.activeElement.textContent"), "Download XOLT-PC.NEW", "second Tab")
    page.driver.keys(TAB)
    equal(page.driver.script("return document.activeElement.textContent"), "Show screen", "third Tab")
    page.driver.keys((SHIFT, TAB))
    folder = page.driver.download_folder(page.work)
    page.driver.keys(ENTER)
    with open(os.path.join(GOLDEN, "sample", "XOLT-PC.NEW"), "rb") as f:
        equal(downloaded(folder), f.read(), "downloaded with Enter")
    # The second entry's screen again, with Space, and back with Escape.
    page.driver.keys(TAB, TAB)
    equal(page.driver.script("return document.activeElement.textContent"), "Show screen", "fourth Tab")
    page.driver.keys(SPACE)
    equal(page.driver.script("return document.body.classList.contains('showing-run')"), True, "screen shown again")
    check("CUT.DEF" in page.driver.script("return document.getElementById('run-name').textContent"), "its name")
    page.driver.keys(ESCAPE)
    equal(page.driver.script("return document.body.classList.contains('showing-run')"), False, "back with Escape")


@test
def dropped_files_and_a_click_back(page, native):
    """Files dropped on the page convert like chosen ones; a click on the
    last screen goes back to choosing."""
    import base64
    with open(os.path.join(GOLDEN, "sample", "SOURCE.DEF"), "rb") as f:
        sample = f.read()
    cut = failing_sources()["CUT.DEF"]
    page.open()
    page.driver.script("""
        const files = arguments[0].map(([name, text]) =>
          new File([Uint8Array.from(atob(text), (c) => c.charCodeAt(0))], name));
        const data = new DataTransfer();
        for (const file of files) data.items.add(file);
        document.querySelector('main').dispatchEvent(
          new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));""",
        [["dropped.def", base64.b64encode(sample).decode()], ["cut.def", base64.b64encode(cut).decode()]])
    results = page.results(2)
    expect_like_native(results, [("dropped.def", native.run(sample)), ("cut.def", native.run(cut))])
    page.driver.click(page.driver.find("#screen"))
    equal(page.driver.script("return document.body.classList.contains('showing-run')"), False, "screen after a click")
    equal(page.driver.script("return document.activeElement.id"), "files", "focus after a click")


@test
def damaged_page(page, native):
    """A copy of the page whose module was damaged on the way: each file is
    listed as not converted, with the reason, and nothing is offered."""
    with open(page.url[len("file://"):], encoding="utf-8") as f:
        html = f.read()
    start = html.index('const ProgramBase64 = "') + len('const ProgramBase64 = "')
    damaged = write(page.work, "damaged.html", (html[:start] + "AAAA" + html[start + 4:]).encode())
    off = Page(page.driver, "file://" + damaged, page.work)
    off.open()
    sample = os.path.join(GOLDEN, "sample", "SOURCE.DEF")
    results = off.convert([sample, sample])
    equal([(r["status"], r["downloads"]) for r in results], [(-1, 0), (-1, 0)], "outcomes")
    text = page.driver.script("return document.querySelector('#results li .outcome').textContent")
    check(text.startswith("The page could not finish this conversion ("), text)


@test
def line_numbers_as_readme_explains_them(page, native):
    """The page's table of report lines is README's, less the console set-up
    that cannot fail in a page; a row may leave out what only a disk has."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    table = readme[readme.index("| Line | Step |"):].split("\n\n")[0].splitlines()[2:]
    expected = [tuple(cell.strip() for cell in row.strip("|").split("|")) for row in table]
    expected = [row for row in expected if row[0] != "9001"]
    page.open()
    rows = page.driver.script("""return Array.from(document.querySelectorAll('#lines-title ~ table tbody tr'),
        (tr) => Array.from(tr.cells, (td) => td.textContent));""")
    equal([r[0] for r in rows], [e[0] for e in expected], "line numbers")
    for (line, step), (_, readme_step) in zip(rows, expected):
        check(readme_step.startswith(step), f"line {line}: page says {step!r}, README {readme_step!r}")


@test
def dropped_folder(page, native):
    """A folder dropped on the page: its .DEF files and those of the folders
    in it convert, in the order of their names, and a file dropped beside it
    converts whatever its name. Opened as a file, Chromium lets the page
    look into no folder: the page says so and converts the file beside it.
    Only Chromium can be handed a real drop."""
    if page.driver.name != "chromium":
        return
    sample = open(os.path.join(ROOT, "examples", "SAMPLE.DEF"), "rb").read()
    cut = failing_sources()["CUT.DEF"]
    folder = os.path.join(page.work, "configs")
    os.makedirs(os.path.join(folder, "sub"))
    write(folder, "A.DEF", sample)
    write(folder, "notes.txt", sample)
    write(os.path.join(folder, "sub"), "c.def", sample)
    write(os.path.join(folder, "sub"), "B.Def", cut)
    loose = write(page.work, "loose.txt", cut)

    def drop(opened):
        opened.open()
        data = {"items": [], "files": [folder, loose], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            page.driver.cdp("Input.dispatchDragEvent", {"type": kind, "x": 100, "y": 100, "data": data})

    with served(os.path.dirname(page.url[len("file://"):])) as base:
        served_page = Page(page.driver, base + "/defmorph.html", page.work)
        drop(served_page)
        results = served_page.results(4)
    expect_like_native(results, [("configs/A.DEF", native.run(sample)), ("configs/sub/B.Def", native.run(cut)),
                                 ("configs/sub/c.def", native.run(sample)), ("loose.txt", native.run(cut))])

    drop(page)
    results = page.results(2)
    equal((results[0]["name"], results[0]["status"], results[0]["downloads"]), ("configs", -2, 0), "the folder")
    expect_like_native(results[1:], [("loose.txt", native.run(cut))])


@test
def fits_320_pixels(page, native):
    page.driver.narrow(320, 640)
    try:
        page.open()
        page.convert([write(page.work, "CUT.DEF", failing_sources()["CUT.DEF"])])
        sizes = page.driver.script("""
            const screen = document.getElementById('screen');
            return {page: document.documentElement.scrollWidth, screen: screen.clientWidth,
                    widest: Math.max(...Array.from(screen.querySelectorAll('.row'), (r) => r.scrollWidth)),
                    right: screen.getBoundingClientRect().right};""")
        check(sizes["page"] <= 320, f"page wider than 320 px: {sizes}")
        check(sizes["right"] <= 320, f"screen reaches past the window: {sizes}")
        check(sizes["widest"] <= sizes["screen"], f"80 columns do not fit the screen: {sizes}")
    finally:
        page.driver.narrow(None, None)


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


def network_requests(driver, expected):
    """The URLs the browser asked for since the last look, other than blob:
    and data:; only Chromium tells, elsewhere the server's record must do."""
    if driver.name != "chromium":
        return expected
    urls = []
    for entry in driver.log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            url = message["params"]["request"]["url"]
            if not url.startswith(("blob:", "data:")):
                urls.append(url)
    return urls


@test
def nothing_sent_after_load(page, native):
    with served(os.path.dirname(page.url[len("file://"):])) as base:
        for url in (page.url, base + "/defmorph.html"):
            Recorder.requests.clear()
            network_requests(page.driver, [])
            Page(page.driver, url, page.work).open()
            equal(network_requests(page.driver, [url]), [url], f"requests while {url} loads")
            opened = Page(page.driver, url, page.work)
            results = opened.convert([os.path.join(GOLDEN, "sample", "SOURCE.DEF"),
                                      write(page.work, "CUT.DEF", failing_sources()["CUT.DEF"])])
            equal([r["status"] for r in results], [0, 255], "outcomes")
            opened.download(0)
            equal(network_requests(page.driver, []), [], f"requests after {url} loaded")
        equal(Recorder.requests, ["/defmorph.html"], "requests the server saw")


def reference_outcome(path):
    from defmorph_reference import convert
    with open(path, "rb") as f:
        failure, target = convert(f.read())
    return failure, None if failure else hashlib.sha256(target).hexdigest()


def generated_sources(build, count, seed):
    """The generated sources and the reference model's outcome of each, kept
    in the page's build folder, so that the second browser's run and the
    next run reuse them; made afresh when missing or incomplete, and under
    another name when the generator or the model changes."""
    import multiprocessing
    model = hashlib.sha256()
    for name in ("generate.py", "defmorph_reference.py", "layouts.py"):
        with open(os.path.join(ROOT, "tools", "reference", name), "rb") as f:
            model.update(f.read())
    folder = os.path.join(build, f"generated-{count}-{seed}-{model.hexdigest()[:12]}")
    record = os.path.join(folder, "outcomes.json")
    if os.path.exists(record):
        with open(record) as f:
            kept = json.load(f)
        if len(kept) == count:
            return [os.path.join(folder, name) for name, _, _ in kept], [(f, s) for _, f, s in kept]
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "reference", "generate.py"),
                    folder, str(count), seed], check=True, stdout=subprocess.DEVNULL)
    paths = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".DEF"))
    with multiprocessing.Pool(4) as pool:
        outcomes = pool.map(reference_outcome, paths, chunksize=16)
    with open(record + ".new", "w") as f:
        json.dump([[os.path.basename(p), fl, sh] for p, (fl, sh) in zip(paths, outcomes)], f)
    os.replace(record + ".new", record)
    return paths, outcomes


@test
def generated_sources_against_the_reference(page, native):
    count = int(os.environ.get("WEB_DIFFERENTIAL", "1000"))
    seed = os.environ.get("WEB_SEED", "1")
    paths, outcomes = generated_sources(os.path.dirname(page.url[len("file://"):]), count, seed)
    page.open()
    results = page.convert(paths, timeout=600)
    equal(len(results), len(paths), "entries")
    differing = []
    for path, result, (failure, sha) in zip(paths, results, outcomes):
        if failure is None:
            same = result["status"] == 0 and result["sha256"] == sha
        else:
            text = (result["report"] or "").split(" in line ")[0]
            same = result["status"] == 255 and text == failure
        if not same:
            differing.append((os.path.basename(path), failure, result))
    check(not differing, f"{len(differing)} of {len(paths)} differ, first: {differing[:3]}")
    failed = sum(1 for failure, _ in outcomes if failure)
    print(f"       {len(paths)} sources, {len(paths) - failed} converted, {failed} failed, as the reference")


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
