"""Failures and bad input: sources that fail as the native program reports
them, the report on the page's screen, files no source is made of, a file
changed after it was chosen, a damaged page, and the page's table of
report lines.
"""

import os

from page_harness import GOLDEN, ROOT, Page, check, equal, expect_like_native, failing_sources, test, write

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
