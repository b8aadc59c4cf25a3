#!/usr/bin/env python3
"""The page's whole run on the maximal source beside the browser's own read
of that file and the native program, and the page's load size.

    web_compare.py [--firefox] PAGE DEFMORPH [RUNS]

PAGE is build-web/defmorph.html (make web), DEFMORPH the native program
(make program). RUNS times (default 20), in turns, on fresh copies of the
maximal source in a tmpfs:

- native: the program converts it, timed as a whole process;
- read: the browser reads a copy chosen in a file input of its own, with
  nothing else to do (File.arrayBuffer on the page's thread);
- page: a copy chosen in the page's own input, from the change event of
  the choice to the entry's download link, and on to its SHA-256.

Then, up to ten times, the page opened anew and its first file timed the
same way.

The goal of each turn is page <= read + 2 x native; printed are the
medians, the median of the turns' page / (read + 2 x native), and the
worker's own times of each run (from a fresh instance of the module to the
run's end, and of it the part spent waiting for the browser's bytes).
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
sys.path.insert(0, os.path.join(ROOT, "tests", "platform", "web"))

import marionette  # noqa: E402
import webdriver  # noqa: E402

# Set once the page has loaded: a file input apart from the page's, and the
# times of each choice in the page's input, of the link and of the SHA-256.
WATCH = """
const reader = document.createElement('input');
reader.type = 'file';
reader.id = 'bench-read';
reader.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;opacity:0';
document.body.append(reader);
window.benchTimes = [];
document.addEventListener('change', (event) => {
  if (event.target.id === 'files') benchTimes.push({chosen: performance.now()});
}, true);
const seen = () => {
  const links = document.querySelectorAll('#results li a[download]');
  const shas = document.querySelectorAll('#results li .sha');
  const now = performance.now();
  benchTimes.forEach((times, i) => {
    if (times.link === undefined && links.length > i) times.link = now;
    if (times.sha === undefined && shas.length > i && shas[i].textContent) times.sha = now;
  });
};
new MutationObserver(seen).observe(document.getElementById('results'),
  {childList: true, subtree: true, characterData: true});
"""

READ_ALONE = """
const done = arguments[arguments.length - 1];
const file = document.getElementById('bench-read').files[0];
const started = performance.now();
file.arrayBuffer().then((bytes) => done([performance.now() - started, bytes.byteLength]));
"""


def native_run(binary, folder):
    """One run of the program in `folder`, from its spawn to its end, in ms."""
    null = os.open(os.devnull, os.O_WRONLY)
    here = os.getcwd()
    os.chdir(folder)
    try:
        started = time.perf_counter_ns()
        pid = os.posix_spawn(binary, [binary, "SOURCE.DEF"], os.environ,
                             file_actions=[(os.POSIX_SPAWN_DUP2, null, 1)])
        _, status = os.waitpid(pid, 0)
        elapsed = (time.perf_counter_ns() - started) / 1e6
    finally:
        os.chdir(here)
        os.close(null)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("the native program failed on the maximal source")
    return elapsed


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

        def copy(name):
            path = os.path.join(work, name)
            shutil.copyfile(source, path)
            return path

        driver = (marionette if firefox else webdriver).Driver(work)
        native, read, whole, to_sha, first = [], [], [], [], []
        try:
            driver.get("file://" + page)
            driver.wait("return document.readyState === 'complete'")
            driver.script(WATCH)
            # One run first, outside the figures, as a page in use has made.
            driver.send_keys(driver.find("#files"), copy("WARM.DEF"))
            driver.wait("return benchTimes.length === 1 && benchTimes[0].sha !== undefined", 120)
            for i in range(runs):
                native.append(native_run(binary, work))
                driver.send_keys(driver.find("#bench-read"), copy(f"READ{i:02d}.DEF"))
                elapsed, length = driver.async_script(READ_ALONE)
                if length != size:
                    raise SystemExit(f"the browser read {length} of {size} bytes")
                read.append(elapsed)
                driver.send_keys(driver.find("#files"), copy(f"PAGE{i:02d}.DEF"))
                n = i + 2
                driver.wait(f"return benchTimes.length === {n} && benchTimes[{n - 1}].sha !== undefined", 120)
                times = driver.script(f"return benchTimes[{n - 1}]")
                whole.append(times["link"] - times["chosen"])
                to_sha.append(times["sha"] - times["chosen"])
            entries = driver.script("""return Array.from(document.querySelectorAll('#results li'),
                (li) => [Number(li.dataset.status), Number(li.dataset.milliseconds),
                         Number(li.dataset.readingMilliseconds)]);""")[1:]
            # The first file of a page just opened, given a moment to make
            # its converter ready as a person takes to choose a file.
            for i in range(min(runs, 10)):
                driver.get("file://" + page)
                driver.wait("return document.readyState === 'complete'")
                driver.script(WATCH)
                time.sleep(1.5)
                driver.send_keys(driver.find("#files"), copy(f"FIRST{i:02d}.DEF"))
                driver.wait("return benchTimes.length === 1 && benchTimes[0].sha !== undefined", 120)
                times = driver.script("return benchTimes[0]")
                first.append(times["link"] - times["chosen"])
        finally:
            driver.quit()
        if any(status != 0 for status, _, _ in entries):
            print("the page did not convert every copy")
            return 1
        worker = [ms for _, ms, _ in entries]
        waiting = [reading for _, _, reading in entries]
        goal = [r + 2 * n for r, n in zip(read, native)]
        ratios = [w / g for w, g in zip(whole, goal)]

        def line(what, values):
            print(f"{what}: median {statistics.median(values):.1f} ms, min {min(values):.1f} ms")

        print(f"maximal source: {size:,} bytes, {runs} turns in {driver.name}")
        line("native program, whole process (tmpfs)", native)
        line("the browser reading the file alone", read)
        line("page, from the choice to the download link", whole)
        line("page, from the choice to the SHA-256", to_sha)
        line("page just opened, its first file, from the choice to the link", first)
        line("  goal: read + 2 x native", goal)
        print(f"  page / goal, turn by turn: median {statistics.median(ratios):.2f}, "
              f"min {min(ratios):.2f}, max {max(ratios):.2f}")
        line("worker, fresh instance to the run's end", worker)
        line("  of which waiting for the browser's bytes", waiting)
        line("  converting with the bytes in hand", [w - r for w, r in zip(worker, waiting)])

        with open(page, "rb") as f:
            html = f.read()
        wasm = os.path.join(os.path.dirname(page), "defmorph.wasm")
        print(f"page: {len(html):,} bytes, gzip -6 {len(gzip.compress(html, 6)):,} bytes, "
              f"gzip -9 {len(gzip.compress(html, 9)):,} bytes; "
              f"module {os.path.getsize(wasm):,} bytes")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
