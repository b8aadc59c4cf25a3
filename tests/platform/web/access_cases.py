"""Access: axe-core's rules over the page as a person leaves it after a
conversion and with the screen opened larger, in the light and the dark
colour scheme; the contrast axe-core cannot decide, measured on the
screenshot's pixels; the failure text's contrast in both schemes.

axe-core is a test tool only, never part of the page: .ci/run installs it
with npm beside the page's build (build-web/test-tools), or AXE_CORE names
its axe.min.js.
"""

import os
import re

import pixels
from page_harness import GOLDEN, Failed, Page, check, equal, failing_sources, other_browser, test, write

RUN_AXE = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations', 'incomplete']}).then((results) => done({
  violations: results.violations.map((rule) => ({id: rule.id, nodes: rule.nodes.map((n) => n.target.join(' '))})),
  undecided: results.incomplete.filter((rule) => rule.id === 'color-contrast')
    .flatMap((rule) => rule.nodes.map((n) => n.target.join(' '))),
  other: results.incomplete.filter((rule) => rule.id !== 'color-contrast').map((rule) => rule.id),
}), (error) => done({error: String(error)}));
"""

# Texts whose contrast is measured by pixel in any case: what a person
# reads first after a conversion.
MEASURED = ["#outcome-title", "#outcome-text samp", "#results .failed .outcome", "#results a[download]", ".choose",
            "#results .sha"]

TEXT_SIZE = """
const style = getComputedStyle(document.querySelector(arguments[0]));
return [parseFloat(style.fontSize), Number(style.fontWeight)];
"""


def axe_source(page):
    path = os.environ.get("AXE_CORE") or os.path.join(
        os.path.dirname(page.url[len("file://"):]), "test-tools", "node_modules", "axe-core", "axe.min.js")
    if not os.path.exists(path):
        raise Failed(f"axe-core is not installed at {path}: install it as .ci/run does "
                     "(npm install --prefix build-web/test-tools axe-core@VERSION), or set AXE_CORE")
    with open(path, encoding="utf-8") as f:
        return f.read()


class in_scheme:
    """A browser showing pages in `scheme` ("light" or "dark"): Chromium's
    own, told to; a second Firefox started with the scheme set."""

    def __init__(self, page, scheme):
        self.page = page
        self.scheme = scheme
        self.other = None

    def __enter__(self):
        if self.page.driver.name == "chromium":
            self.page.driver.cdp("Emulation.setEmulatedMedia",
                                 {"features": [{"name": "prefers-color-scheme", "value": self.scheme}]})
            return self.page.driver
        override = {"dark": 0, "light": 1}[self.scheme]
        self.other = other_browser(self.page, firefox_prefs={"layout.css.prefers-color-scheme.content-override": override})
        return self.other.__enter__()

    def __exit__(self, *exc):
        if self.other is not None:
            self.other.__exit__(*exc)
        else:
            self.page.driver.cdp("Emulation.setEmulatedMedia", {"features": []})


def by_pixel(driver, selectors):
    """Each element's text against its background as the browser paints
    them: at least 4.5:1, or 3:1 for large text."""
    for selector in selectors:
        size, weight = driver.script(TEXT_SIZE, selector)
        width, height, rows = pixels.decode_png(driver.element_screenshot(driver.find(selector)))
        ratio = pixels.box_contrast(rows, 0, 0, width, height)
        large = size >= 24 or (size >= 18.66 and weight >= 700)
        check(ratio is not None and ratio >= (3 if large else 4.5),
              f"{selector}: contrast {ratio and round(ratio, 2)} by its pixels")


def rgb(css):
    return tuple(int(n) for n in re.findall(r"\d+", css)[:3])


@test
def accessible_in_both_colour_schemes(page, native):
    source = axe_source(page)
    sample = os.path.join(GOLDEN, "derivations", "SOURCE.DEF")
    cut = write(page.work, "CUT.DEF", failing_sources()["CUT.DEF"])
    for scheme in ("light", "dark"):
        with in_scheme(page, scheme) as driver:
            opened = Page(driver, page.url, page.work)
            opened.open()
            equal(driver.script("return matchMedia('(prefers-color-scheme: dark)').matches"), scheme == "dark",
                  "the scheme shown")
            opened.convert([sample, cut])
            driver.script("document.querySelector('#results details').open = true;")
            # The failure text against the page, as the browser paints it.
            colours = driver.script("""return [getComputedStyle(document.querySelector('#results .failed .outcome')).color,
                getComputedStyle(document.documentElement).backgroundColor];""")
            ratio = pixels.contrast(rgb(colours[0]), rgb(colours[1]))
            check(ratio >= 4.5, f"{scheme}: the failure text {colours[0]} on {colours[1]} is {ratio:.2f}:1")
            driver.script(source)
            for state in ("after the conversions", "with the screen opened larger"):
                if state.startswith("with"):
                    driver.click(driver.find("#enlarge"))
                found = driver.async_script(RUN_AXE)
                where = f"{scheme}, {state}"
                check("error" not in found, f"{where}: axe-core failed: {found.get('error')}")
                equal(found["violations"], [], f"{where}: axe-core's violations")
                by_pixel(driver, found["undecided"] + (MEASURED if state.startswith("after") else []))
