#!/usr/bin/env python3
"""Writes the golden conversion cases under tests/golden/.

    make_golden.py [REPO]

Each case is a folder holding SOURCE.DEF and the XOLT-PC.NEW that the
reference model (defmorph_reference.py) makes of it. The sources are built
here from one base file, one group per line, with the few elements that each
case is about set by hand; "sample" is a copy of examples/SAMPLE.DEF. Running
the script again rewrites every case and changes nothing unless this script,
the example or the reference model changed.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from defmorph_reference import convert  # noqa: E402
from layouts import SOURCE_GROUPS  # noqa: E402

NUMBERS = [b"0", b"1", b"-1", b".5", b"-0.25", b"12", b"99", b"1200", b"32767", b"1.5E3",
           b"2.5D1", b"&H1F", b"&HFFFF", b"1E7", b"12345678", b"0.0015", b"1E-8", b"123456.7",
           b"7%", b"40000&", b"1.25@", b"3.4E38", b"-1234567.5", b"0.01234567"]


def base_item(element, kind):
    if kind == "N":
        return NUMBERS[element % len(NUMBERS)]
    if element % 5 == 0:
        return b"Text %d" % element  # unquoted
    if element % 7 == 0:
        return b'"Item %d, quoted"' % element
    return b'"Item %d"' % element


def source(overrides, entries=(), pelk=True):
    """The source bytes: E001 ends in Pelk unless told otherwise, one group a line."""
    lines = []
    for _, elements, conditional, _ in SOURCE_GROUPS:
        if conditional and not pelk:
            continue
        items = []
        for element, kind in elements:
            if element in overrides:
                items.append(overrides[element])
            elif element == 1:
                items.append(b"Golden site Pelk" if pelk else b"Golden site")
            elif element == 252:
                items.append(b"%d" % len(entries))
            else:
                items.append(base_item(element, kind))
        lines.append(b",".join(items))
    lines.extend(entries)
    return b"\r\n".join(lines) + b"\r\n"


def long_text(n, seed, quotes=True):
    """n bytes with no comma, CR, LF, NUL or end mark and no quote at the start."""
    alphabet = bytes(b for b in range(0x20, 0x100) if b not in (0x2C, 0x22, 0x1A))
    if quotes:
        alphabet += b'"'
    out = bytearray(b"L")
    x = seed
    while len(out) < n - 1:
        x = (x * 1103515245 + 12345) % 2**31
        out.append(alphabet[x % len(alphabet)])
    out += b"Z"  # no trailing blank to be cut
    return bytes(out)


CASES = {
    "no-pelk-suffix": source({1: b"Golden site pelk"}, pelk=False),
    "derivations": source({
        30: b"150",                      # LimitE030
        59: b'"C:"',
        57: b'"\\XOLT\\DATA"',           # ColonPrefix: no colon, so E059 goes in front
        58: b"",                         # ColonPrefix: empty, so a copy of E059
        69: b"10",
        111: b"10.5", 132: b"1E3", 164: b"11",   # LimitToE069: all above E069
        168: b"",                        # DefaultE107
        107: b"5",
        155: b'"ABCDEFGHIJKLMNOPQRST"',  # MarkedHead17 from 20 characters
        159: b'"Seven+two"',             # Head7 from 9 characters
        46: b'"   2.5E3 units"',         # TextToDouble after leading blanks
        47: b'"none"',                   # TextToDouble of a text without a number
    }),
    "derivations-kept": source({
        30: b"99",
        59: b'"D:"',
        57: b'"A:\\IN"',
        58: b'"OUT:"',
        69: b"10",
        111: b"10", 132: b"-5", 164: b"9.99",
        168: b'" "',
        107: b"5",
        155: b"", 159: b'"abc"',
        46: b'"&H7FFF"', 47: b'"  -1.5D-3"',
    }),
    "list-count-1": source({}, [b'"Only entry"']),
    "list-count-99": source({}, [b'"Entry %02d"' % k for k in range(1, 100)]),
    "list-count-2.5": source({252: b"2.5"}, [b'"First, of two"', b"Second", b'"never read"']),
    "list-count-100": source({252: b"100"}, [b'"never read"']),
    "long-strings": source({
        2: long_text(32766, 2),
        4: long_text(32766, 4),
        46: b"1" * 32766,                # only the first 128 bytes give its value
        57: b"C:" + long_text(32764, 57),
        58: long_text(32765, 58) + b":",
        59: long_text(32766, 59),
        155: long_text(32766, 155),
        159: long_text(32766, 159),
        316: long_text(32766, 316),
    }, [long_text(32766, 500), b'"' + long_text(32765, 501, quotes=False) + b'"']),
}


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(os.path.join(HERE, "..", ".."))
    golden = os.path.join(repo, "tests", "golden")
    cases = dict(CASES)
    with open(os.path.join(repo, "examples", "SAMPLE.DEF"), "rb") as f:
        cases["sample"] = f.read()
    for name, data in sorted(cases.items()):
        failure, target = convert(data)
        if failure is not None:
            raise SystemExit(f"{name}: the reference fails with {failure}")
        folder = os.path.join(golden, name)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "SOURCE.DEF"), "wb") as f:
            f.write(data)
        with open(os.path.join(folder, "XOLT-PC.NEW"), "wb") as f:
            f.write(target)
        records = target.count(b"\r\n")
        print(f"{name}: {len(data)} bytes in, {len(target)} bytes out, {records} records")
    return 0


if __name__ == "__main__":
    sys.exit(main())
