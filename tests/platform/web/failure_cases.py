"""Failures and bad input: sources that fail as the native program reports
them, the report on the page's screen, files no source is made of, a file
changed after it was chosen, a damaged page, and the page's table of
report lines.
"""

import os

from page_harness import (GOLDEN, ROOT, Page, check, equal, expect_like_native, failing_sources, other_browser, test,
                          unprivileged, write)

SCREEN_ROWS = "return Array.from(document.querySelectorAll('#screen .row'), (row) => row.textContent);"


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
    converted = sum(1 for _, (status, _, _) in expected if status == 0)
    live = page.driver.script("return document.getElementById('live').textContent")
    equal(live, f"{len(sources)} files done: {converted} converted, {len(sources) - converted} not.", "live region")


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
    page.driver.wait("return document.getElementById('outcome-title').textContent.includes('huge')", 60)
    frames = page.driver.async_script("""
        const done = arguments[arguments.length - 1];
        requestAnimationFrame(() => requestAnimationFrame(() =>
          done(document.getElementById('outcome-title').textContent)));""")
    check("huge" in frames, f"frames painted while the huge file converts, now at {frames!r}")
    results = page.results(len(paths), timeout=300)
    expected = [(name, native.run(data)) for name, data in inputs.items()]
    expect_like_native(results, expected)


def while_another_converts(page, change):
    """Chooses a slow file and a sample after it, and calls `change` with
    the sample's path while the slow one converts; the sample's entry."""
    sample = open(os.path.join(ROOT, "examples", "SAMPLE.DEF"), "rb").read()
    cut = sample.index(b",") + 1
    slow = write(page.work, "slow.def", sample[:cut] + b" " * (100 << 20) + sample[cut:])
    later = write(page.work, "later.def", sample)
    page.open()
    page.choose([slow, later])
    page.driver.wait("return document.getElementById('outcome-title').textContent.includes('slow')")
    change(later)
    results = page.results(2, timeout=300)
    equal(results[0]["status"], 0, "the slow file")
    return results[1]


def report(text, line):
    return f"{text} in line {line} of module DEFMORPH at address 2000:0010"


@test
def file_changed_after_choosing(page, native):
    """A file changed on the disk after it was chosen: Chromium refuses to
    read it, as if it could not be opened; Firefox hands over the bytes as
    far as the size it had when chosen."""
    def append(path):
        with open(path, "ab") as f:
            f.write(b"changed")
    result = while_another_converts(page, append)
    if page.driver.name == "chromium":
        equal(result["report"], report("Path/File access error", 9002), "the changed file")
    else:
        equal((result["status"], result["size"]), (0, 1953), "the changed file, as chosen")


@test
def file_shortened_or_removed_after_choosing(page, native):
    """A file that lost bytes after it was chosen is a read that fails, not a
    shorter source; one removed cannot be opened, as the browser tells: gone
    (Chromium), or refused (Firefox)."""
    def shorten(path):
        with open(path, "r+b") as f:
            f.truncate(100)
    result = while_another_converts(page, shorten)
    if page.driver.name == "chromium":
        equal(result["report"], report("Path/File access error", 9002), "the shortened file")
    else:
        # The 100 bytes left end inside E005, whose read then fails.
        equal(result["report"], "Device I/O error in line 5 of module DEFMORPH at address 2000:0020",
              "the shortened file")
    result = while_another_converts(page, os.remove)
    gone = "File not found" if page.driver.name == "chromium" else "Path/File access error"
    equal(result["report"], report(gone, 9002), "the removed file")


@test
def unreadable_file(page, native):
    """A file its reader may not read (mode 000) fails as the program fails
    on it: Path/File access error in line 9002. As root the browser and the
    program run without the right to read past permissions."""
    sample = open(os.path.join(ROOT, "examples", "SAMPLE.DEF"), "rb").read()
    locked = write(page.work, "locked.def", sample)
    os.chmod(locked, 0)
    with unprivileged(page, native) as (browser, program):
        opened = Page(browser, page.url, page.work)
        opened.open()
        results = opened.convert([locked, os.path.join(GOLDEN, "sample", "SOURCE.DEF")])
        status, line, _ = program.run_path(locked)
    equal(status, 255, "the program's status")
    equal(line, report("Path/File access error", 9002), "the program's report")
    expect_like_native(results[:1], [("locked.def", (status, line, None))])
    equal(results[1]["status"], 0, "the file after it")


@test
def damaged_page(page, native):
    """A copy of the page whose module was damaged on the way: the page says
    at once that it cannot convert, and each file is listed as not converted,
    with the reason, and nothing is offered."""
    with open(page.url[len("file://"):], encoding="utf-8") as f:
        html = f.read()
    start = html.index('const ProgramBase64 = "') + len('const ProgramBase64 = "')
    damaged = write(page.work, "damaged.html", (html[:start] + "AAAA" + html[start + 4:]).encode())
    off = Page(page.driver, "file://" + damaged, page.work)
    off.open()
    page.driver.wait("return !document.getElementById('unsupported').hidden")
    why = page.driver.script("return document.getElementById('unsupported-why').textContent")
    check(why.startswith("The converter could not be started in this browser ("), why)
    sample = os.path.join(GOLDEN, "sample", "SOURCE.DEF")
    results = off.convert([sample, sample])
    equal([(r["status"], r["downloads"]) for r in results], [(-1, 0), (-1, 0)], "outcomes")
    text = page.driver.script("return document.querySelector('#results li .outcome').textContent")
    equal(text, "The page could not convert this file: " + why, "the reason")


@test
def browser_without_webassembly(page, native):
    """A browser with WebAssembly turned off (Chromium without its compiler,
    Firefox by its setting) is told so as the page loads, before any file,
    with the browsers that can; a file dropped all the same fails with it."""
    with other_browser(page, chromium_args=["--js-flags=--jitless"],
                       firefox_prefs={"javascript.options.wasm": False}) as browser:
        opened = Page(browser, page.url, page.work)
        opened.open()
        shown = browser.script("""return {hidden: document.getElementById('unsupported').hidden,
            text: document.getElementById('unsupported').textContent.replace(/\\s+/g, ' '),
            chooser: document.getElementById('files').disabled,
            entries: document.querySelectorAll('#results li').length};""")
        equal((shown["hidden"], shown["chooser"], shown["entries"]), (False, True, 0), "at load")
        check("WebAssembly turned off" in shown["text"], shown["text"])
        check("Chrome and Edge have them from version 95, Firefox from 100 and Safari from 16.4" in shown["text"],
              shown["text"])
        browser.script("""const data = new DataTransfer();
            data.items.add(new File(['x'], 'dropped.def'));
            document.querySelector('main').dispatchEvent(
              new DragEvent('drop', {dataTransfer: data, bubbles: true, cancelable: true}));""")
        results = opened.results(1)
        equal((results[0]["status"], results[0]["downloads"]), (-1, 0), "a dropped file")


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
