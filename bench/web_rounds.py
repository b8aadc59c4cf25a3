#!/usr/bin/env python3
"""A page kept open: the same 300 files chosen again and again in one page,
round after round, then the list cleared.

    web_rounds.py [--firefox] PAGE [ROUNDS]

PAGE is build-web/defmorph.html (make web). The files are copies of the
golden sources and of sources that fail, 300 in all, on a tmpfs. For each
round (default 12): the time from the choice to the 300th entry, the
worker's median time per file, and in Chromium the page's own work in that
round (layouts, style recalculations, the time they and the scripts took)
and, after a garbage collection, its JavaScript heap and DOM nodes. Then
the list is cleared and the heap and nodes measured once more, beside the
page's as it loaded. The time per file should not grow from round to
round, and clearing should give back what the rounds held. The browser's
memory is the proportional set size of all its processes (Linux); the
downloads, the bytes of every XOLT-PC.NEW the list offers.
"""

import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "platform", "web"))

import marionette  # noqa: E402
import webdriver  # noqa: E402
from page_harness import GOLDEN, failing_sources  # noqa: E402

FILES = 300

WATCH = """
window.roundTimes = [];
document.addEventListener('change', (event) => {
  if (event.target.id === 'files') roundTimes.push({chosen: performance.now(), expected: window.expectedEntries});
}, true);
window.listedEntries = 0;
new MutationObserver((records) => {
  for (const record of records) {
    for (const node of record.addedNodes) listedEntries += node.nodeName === 'LI' ? 1 : node.querySelectorAll('li').length;
  }
  const round = roundTimes[roundTimes.length - 1];
  if (round && round.listed === undefined && listedEntries >= round.expected) round.listed = performance.now();
}).observe(document.getElementById('results'), {childList: true, subtree: true});
"""

METRICS = ("LayoutCount", "RecalcStyleCount", "LayoutDuration", "RecalcStyleDuration", "ScriptDuration")


def sources(work):
    """FILES paths: the golden sources and failing ones, copied in turn."""
    kinds = []
    for case in sorted(os.listdir(GOLDEN)):
        path = os.path.join(GOLDEN, case, "SOURCE.DEF")
        if os.path.exists(path):
            with open(path, "rb") as f:
                kinds.append(f.read())
    kinds += list(failing_sources().values())
    paths = []
    for i in range(FILES):
        path = os.path.join(work, f"F{i:03d}.DEF")
        with open(path, "wb") as f:
            f.write(kinds[i % len(kinds)])
        paths.append(path)
    return paths


def metrics(driver):
    if driver.name != "chromium":
        return {}
    found = {m["name"]: m["value"] for m in driver.cdp("Performance.getMetrics")["metrics"]}
    return {name: found.get(name, 0) for name in METRICS + ("JSHeapUsedSize", "Nodes")}


def descendants(pid):
    """`pid` and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        at = todo.pop()
        found.append(at)
        todo.extend(children.get(at, []))
    return found


def browser_memory(driver):
    """The browser's memory as the system counts it: the proportional set
    size of every process of it, in MB (Linux)."""
    total = 0
    for pid in descendants(driver.process.pid):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def collect_garbage(driver):
    """A garbage collection in the page and in its worker, which holds the
    last reference to what it handed the page until its own collection."""
    driver.cdp("HeapProfiler.collectGarbage")
    for target in driver.cdp("Target.getTargets")["targetInfos"]:
        if target["type"] == "worker":
            session = driver.cdp("Target.attachToTarget", {"targetId": target["targetId"], "flatten": False})
            driver.cdp("Target.sendMessageToTarget", {"sessionId": session["sessionId"], "message": json.dumps(
                {"id": 1, "method": "HeapProfiler.collectGarbage"})})
            driver.cdp("Target.detachFromTarget", {"sessionId": session["sessionId"]})


def settled(driver):
    """Heap, DOM nodes and the browser's memory after garbage collections,
    in Chromium."""
    if driver.name != "chromium":
        return None
    collect_garbage(driver)
    found = metrics(driver)
    return found["JSHeapUsedSize"] / 1e6, int(found["Nodes"]), browser_memory(driver)


def main():
    arguments = sys.argv[1:]
    firefox = arguments[:1] == ["--firefox"]
    arguments = arguments[1:] if firefox else arguments
    if not arguments:
        sys.stderr.write(__doc__)
        return 2
    page = os.path.abspath(arguments[0])
    rounds = int(arguments[1]) if len(arguments) > 1 else 12
    work = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None, prefix="web-rounds-")
    try:
        paths = sources(work)
        driver = (marionette if firefox else webdriver).Driver(work)
        try:
            if driver.name == "chromium":
                driver.cdp("Performance.enable")
                driver.cdp("HeapProfiler.enable")
            driver.get("file://" + page)
            driver.wait("return document.readyState === 'complete'")
            driver.script(WATCH)
            # The worker has its next instance ready once the page is idle.
            time.sleep(2)
            loaded = settled(driver)
            print(f"{FILES} files a round, {rounds} rounds in {driver.name}")
            print("round  choice to the last entry  per file (worker)  layouts  styles  layout+style ms  script ms"
                  "  heap MB  nodes  browser MB  downloads MB")
            firsts = []
            for round_number in range(1, rounds + 1):
                before = metrics(driver)
                driver.script(f"window.expectedEntries = {round_number * FILES};")
                driver.send_keys(driver.find("#files"), "\n".join(paths))
                driver.wait("const r = roundTimes[roundTimes.length - 1]; return r && r.listed !== undefined", 600)
                driver.wait("return document.getElementById('results').getAttribute('aria-busy') === 'false'", 600)
                times = driver.script("const r = roundTimes[roundTimes.length - 1]; return r.listed - r.chosen;")
                per_file = driver.script(f"""return Array.from(document.querySelectorAll('#results li'),
                    (li) => Number(li.dataset.milliseconds)).slice(-{FILES}).filter((m) => m > 0);""")
                offered = driver.script("""return Array.from(document.querySelectorAll('#results li'),
                    (li) => Number(li.dataset.size || 0)).reduce((a, b) => a + b, 0) / 1e6;""")
                after = metrics(driver)
                used = settled(driver)
                delta = {k: after[k] - before[k] for k in METRICS} if before else {}
                firsts.append((times, statistics.median(per_file)))
                line = f"{round_number:5d}  {times:21.0f} ms  {statistics.median(per_file):14.2f} ms"
                if delta:
                    line += (f"  {delta['LayoutCount']:7.0f}  {delta['RecalcStyleCount']:6.0f}"
                             f"  {1000 * (delta['LayoutDuration'] + delta['RecalcStyleDuration']):15.0f}"
                             f"  {1000 * delta['ScriptDuration']:9.0f}  {used[0]:7.1f}  {used[1]:5d}"
                             f"  {used[2]:10.0f}  {offered:12.1f}")
                print(line, flush=True)
            driver.click(driver.find("#clear"))
            # The browser gives back a cleared list's memory in its own time.
            time.sleep(5)
            cleared = settled(driver)
        finally:
            driver.quit()
        (first, first_file), (last, last_file) = firsts[0], firsts[-1]
        print(f"round {rounds} against round 1: {last / first:.2f}x the round's time, "
              f"{last_file / first_file:.2f}x the worker's time per file")
        if loaded:
            print(f"as loaded: heap {loaded[0]:.1f} MB, {loaded[1]} nodes, the browser {loaded[2]:.0f} MB; "
                  f"after clearing the list: heap {cleared[0]:.1f} MB, {cleared[1]} nodes, the browser {cleared[2]:.0f} MB")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
