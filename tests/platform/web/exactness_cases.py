"""Exactness: the golden conversions byte for byte, each conversion alike
whatever came before it, and generated sources against the reference model.
"""

import hashlib
import json
import os
import shutil
import subprocess
import sys

from page_harness import GOLDEN, ROOT, check, equal, expect_like_native, failing_sources, test, write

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
def changed_values_shown(page, native):
    """A converted file's entry shows, when asked, each value the rules
    changed in that run, as text that copies as it reads; a file the rules
    leave alone says so."""
    page.open()
    page.convert([os.path.join(GOLDEN, "derivations", "SOURCE.DEF"),
                  os.path.join(GOLDEN, "derivations-kept", "SOURCE.DEF")])
    shown = page.driver.script("""
        const [changed, kept] = document.querySelectorAll('#results details');
        const before = changed.querySelector('pre').checkVisibility();
        changed.querySelector('summary').click();
        const range = document.createRange();
        range.selectNodeContents(changed.querySelector('pre'));
        getSelection().removeAllRanges();
        getSelection().addRange(range);
        return {before, summary: changed.querySelector('summary').textContent, copied: getSelection().toString(),
                kept: kept.textContent, keptLines: kept.querySelectorAll('pre').length};""")
    equal(shown["before"], False, "shown only on request")
    equal(shown["summary"], "Values the conversion rules changed (7)", "summary")
    equal(shown["copied"].splitlines(), [
        "E030 LimitE030: 150 -> 99",
        'E057 ColonPrefix: "\\XOLT\\DATA" -> "C:\\XOLT\\DATA"',
        'E058 ColonPrefix: "" -> "C:"',
        "E132 LimitToE069: 1000 -> 10",
        "E111 LimitToE069: 10.5 -> 10",
        "E164 LimitToE069: 11 -> 10",
        "E107 DefaultE107: 5 -> 32767",
    ], "the changed values, as copied")
    equal((shown["kept"], shown["keptLines"]), ("The conversion rules changed no value", 0), "nothing changed")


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
