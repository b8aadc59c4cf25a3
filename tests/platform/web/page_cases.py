"""The page itself: its size, the keyboard alone, dropped files and
folders, a window 320 px wide, and no request once it has loaded.
"""

import json
import os

from page_harness import (GOLDEN, ROOT, Page, Recorder, check, downloaded, equal, expect_like_native,
                          failing_sources, served, test, write)

TAB = "\ue004"
ENTER = "\ue007"
ESCAPE = "\ue00c"
SPACE = " "
DIALOG_OPEN = "return document.getElementById('screen-dialog').open"
DIALOG_TITLE = "return document.getElementById('screen-dialog').open && document.getElementById('screen-dialog-title').textContent"


@test
def page_is_small(page, native):
    """One file, loaded whole before anything converts: under 300 KB as a
    server sends it with gzip."""
    import gzip
    with open(page.url[len("file://"):], "rb") as f:
        size = len(gzip.compress(f.read(), 6))
    check(size < 300_000, f"the page is {size:,} bytes with gzip")


@test
def keyboard_alone(page, native):
    page.open()
    page.driver.keys(TAB)
    equal(page.driver.script("return document.activeElement.id"), "files", "first Tab")
    page.convert([os.path.join(GOLDEN, "sample", "SOURCE.DEF"), write(page.work, "CUT.DEF", failing_sources()["CUT.DEF"])])
    # The outcome has the focus once every file is done, the screen opens
    # larger from the button after it, and Escape closes it again.
    equal(page.driver.script("return document.activeElement.id"), "outcome", "focus after the run")
    page.driver.keys(TAB)
    equal(page.driver.script("return document.activeElement.id"), "enlarge", "second Tab")
    page.driver.keys(ENTER)
    check("CUT.DEF" in page.driver.script(DIALOG_TITLE), "the last file's screen opened larger")
    page.driver.keys(ESCAPE)
    equal(page.driver.script(DIALOG_OPEN), False, "closed with Escape")
    equal(page.driver.script("return document.activeElement.id"), "enlarge", "focus back on the button")
    # On to the first entry's download, taken with Enter.
    page.driver.keys(TAB)
    equal(page.driver.script("return document.activeElement.textContent"), "Download XOLT-PC.NEW", "third Tab")
    folder = page.driver.download_folder(page.work)
    page.driver.keys(ENTER)
    with open(os.path.join(GOLDEN, "sample", "XOLT-PC.NEW"), "rb") as f:
        equal(downloaded(folder), f.read(), "downloaded with Enter")
    # Its changed values open with Enter; the second entry's screen with Space.
    page.driver.keys(TAB)
    check(page.driver.script("return document.activeElement.textContent").startswith("Values the conversion rules"),
          "fourth Tab: the changed values")
    page.driver.keys(ENTER)
    equal(page.driver.script("return document.querySelector('#results details').open"), True, "opened with Enter")
    page.driver.keys(TAB, TAB)
    equal(page.driver.script("return document.activeElement.textContent"), "Show screen", "the second entry's button")
    page.driver.keys(SPACE)
    check("CUT.DEF" in page.driver.script(DIALOG_TITLE), "its screen opened larger")
    page.driver.keys(ESCAPE)
    equal(page.driver.script(DIALOG_OPEN), False, "closed with Escape")


@test
def dropped_files_and_a_click_on_the_screen(page, native):
    """Files dropped on the page convert like chosen ones; a click on the
    screen opens it larger."""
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
    check("cut.def" in page.driver.script(DIALOG_TITLE), "the screen opened larger")
    page.driver.click(page.driver.find("#screen-dialog button"))
    equal(page.driver.script(DIALOG_OPEN), False, "closed with its button")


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


# Where the page's word on the last file stands in the window: its title,
# its text, and its download link when there is one.
IN_VIEW = """
const inView = (e) => {
  const r = e.getBoundingClientRect();
  return r.height > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
};
const link = document.querySelector('#outcome a[download]');
return {title: document.getElementById('outcome-title').textContent,
        text: document.getElementById('outcome-text').textContent,
        titleInView: inView(document.getElementById('outcome-title')),
        textInView: inView(document.getElementById('outcome-text')),
        link: link ? inView(link) : null};
"""


@test
def outcome_in_view(page, native):
    """Once a file is done, what became of it is in the window, in the
    page's words, at every size from a phone's up: the link to the download,
    or the report."""
    cut = failing_sources()["CUT.DEF"]
    paths = [os.path.join(GOLDEN, "sample", "SOURCE.DEF"), write(page.work, "CUT.DEF", cut)]
    report = native.run(cut)[1]
    try:
        for width, height in ((1280, 800), (800, 600), (320, 640)):
            page.driver.narrow(width, height)
            page.open()
            for path, converted in zip(paths, (True, False)):
                page.convert([path])
                seen = page.driver.script(IN_VIEW)
                where = f"{os.path.basename(path)} at {width} x {height}: {seen}"
                check(seen["titleInView"] and seen["textInView"], f"outcome out of view, {where}")
                if converted:
                    equal(seen["title"], "SOURCE.DEF is converted", where)
                    check(seen["text"].startswith("XOLT-PC.NEW is ready: Download XOLT-PC.NEW"), where)
                    equal(seen["link"], True, f"download link in view, {where}")
                else:
                    equal(seen["title"], "CUT.DEF is not converted", where)
                    check(report in seen["text"], f"report line, {where}")
                    equal(seen["link"], None, f"no download, {where}")
                check("Saved" not in seen["text"], f"the page's own words, {where}")
    finally:
        page.driver.narrow(None, None)


@test
def fits_320_pixels(page, native):
    """At 320 px the page fits the width, the report stays in plain text
    below the screen, and the screen opens larger, its cells of a size to
    read, scrolled sideways within the window."""
    page.driver.narrow(320, 640)
    try:
        page.open()
        cut = failing_sources()["CUT.DEF"]
        results = page.convert([write(page.work, "CUT.DEF", cut)])
        equal(results[0]["report"], native.run(cut)[1], "the report in the list")
        sizes = page.driver.script("""
            const screen = document.getElementById('screen');
            return {page: document.documentElement.scrollWidth, screen: screen.clientWidth,
                    widest: Math.max(...Array.from(screen.querySelectorAll('.row'), (r) => r.scrollWidth)),
                    right: screen.getBoundingClientRect().right,
                    reportBelow: document.querySelector('#results li .outcome').getBoundingClientRect().top
                                 > screen.getBoundingClientRect().bottom};""")
        check(sizes["page"] <= 320, f"page wider than 320 px: {sizes}")
        check(sizes["right"] <= 320, f"screen reaches past the window: {sizes}")
        check(sizes["widest"] <= sizes["screen"], f"80 columns do not fit the screen: {sizes}")
        check(sizes["reportBelow"], f"the report below the screen: {sizes}")
        page.driver.click(page.driver.find("#enlarge"))
        large = page.driver.script("""
            const dialog = document.getElementById('screen-dialog');
            const frame = dialog.querySelector('.screen-frame');
            const row = dialog.querySelector('.row');
            return {open: dialog.open, right: dialog.getBoundingClientRect().right,
                    cell: row.getBoundingClientRect().width / 80,
                    scrolls: frame.scrollWidth > frame.clientWidth,
                    text: row.parentElement.textContent};""")
        equal(large["open"], True, "opened larger")
        check(large["right"] <= 320, f"the larger screen's frame fits the window: {large}")
        check(large["cell"] >= 9, f"cells of {large['cell']:.1f} px")
        check(large["scrolls"], "scrolled sideways")
        check("Input past end of file" in large["text"], "the same screen")
    finally:
        page.driver.narrow(None, None)


@test
def clearing_the_list_lets_go(page, native):
    """Clearing the list lets go of every download it offered (their object
    URLs revoked), and the page converts on as new."""
    page.open()
    page.driver.script("""
        window.liveUrls = new Set();
        const make = URL.createObjectURL, revoke = URL.revokeObjectURL;
        URL.createObjectURL = (blob) => { const url = make(blob); liveUrls.add(url); return url; };
        URL.revokeObjectURL = (url) => { liveUrls.delete(url); revoke(url); };""")
    sample = os.path.join(GOLDEN, "sample", "SOURCE.DEF")
    cut = write(page.work, "CUT.DEF", failing_sources()["CUT.DEF"])
    page.convert([sample, cut, sample])
    equal(page.driver.script("return liveUrls.size"), 2, "downloads offered")
    page.driver.click(page.driver.find("#clear"))
    state = page.driver.script("""return {urls: liveUrls.size, entries: document.querySelectorAll('#results li').length,
        run: document.getElementById('run').hidden, focus: document.activeElement.id,
        clear: document.getElementById('clear-row').hidden};""")
    equal(state, {"urls": 0, "entries": 0, "run": True, "focus": "files", "clear": True}, "after clearing")
    results = page.convert([sample])
    equal((len(results), results[0]["status"], results[0]["downloads"]), (1, 0, 1), "converting on")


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
