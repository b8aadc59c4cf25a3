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
SHIFT = "\ue008"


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
