#!/usr/bin/env python3
"""Compares DEFMORPH and the reference model on single item texts.

    probe.py DEFMORPH ELEMENT RECORD TEXT...

Each TEXT (with Python escapes such as \\t, \\r, \\x00) is put in place of
element ELEMENT of an otherwise plain source (E001 ends in Pelk, E252 is 0,
string elements "sN", number elements N, one item a line); the product and the
model convert it, and record RECORD of each target, or the failure text, is
shown side by side. Examples:

    probe.py build/defmorph 7 3 '1E5%' '&H-8000%' '1.2345@'     # a number item, R003
    probe.py build/defmorph 46 15 '"  2.5E3 units"' '"1E309"'   # numeric value, R015
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from defmorph_reference import convert  # noqa: E402
from layouts import SOURCE_GROUPS  # noqa: E402


def source_with(element, text):
    items = []
    for _, elements, _, _ in SOURCE_GROUPS:
        for number, kind in elements:
            if number == element:
                items.append(text)
            elif number == 1:
                items.append(b"Probe Pelk")
            elif number == 252:
                items.append(b"0")
            else:
                items.append(b'"s%d"' % number if kind == "S" else b"%d" % number)
    return b"\r\n".join(items) + b"\r\n"


def run_product(binary, data):
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "SOURCE.DEF"), "wb") as f:
            f.write(data)
        p = subprocess.run([binary, "SOURCE.DEF"], cwd=d, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
        failure = None
        if p.returncode != 0:
            failure = p.stdout.decode("latin-1").strip("\r\n").split(" in line ")[0]
        target = None
        if os.path.exists(os.path.join(d, "XOLT-PC.NEW")):
            with open(os.path.join(d, "XOLT-PC.NEW"), "rb") as f:
                target = f.read()
        return failure, target


def shown(failure, target, record):
    if failure is not None:
        return failure
    lines = target.split(b"\r\n")
    return repr(lines[record - 1]) if len(lines) >= record else "(no such record)"


def main():
    if len(sys.argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    element, record = int(sys.argv[2]), int(sys.argv[3])
    differing = 0
    for arg in sys.argv[4:]:
        text = arg.encode("latin-1").decode("unicode_escape").encode("latin-1")
        data = source_with(element, text)
        pf, pt = run_product(binary, data)
        rf, rt = convert(data)
        same = pf == rf and pt == rt
        differing += not same
        print(f"{'same' if same else 'DIFF'} {text!r}: product {shown(pf, pt, record)}, "
              f"reference {shown(rf, rt, record)}")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
