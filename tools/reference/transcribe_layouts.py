#!/usr/bin/env python3
"""Transcribes the source and target layout tables from their markdown text.

    transcribe_layouts.py LAYOUTS.md [layouts.py]

Reads the source layout table (rows "| 1 | E001–E003 | S S S | ... |") and the
target layout table (rows "| R001 | S `FormatVersionMark`, S E002 | ... |"),
checks them against the totals that the same text publishes, and writes them as
a Python module for defmorph_reference.py. Nothing is typed in by hand, so a
slip in a table shows up as a failed total rather than as a wrong file.
"""

import re
import sys

SOURCE_ROW = re.compile(
    r"^\| (\d+) \| (E\d{3})(?:–(E\d{3}))? \| ([SN](?: [SN])*) \| (yes)? *\| (.*) \|$")
TARGET_ROW = re.compile(r"^\| (R\d{3}) \| (.+?) \| (.*)\|$")


def element_number(name):
    return int(name[1:])


def read_source_layout(lines):
    groups = []
    not_carried = set()
    for line in lines:
        m = SOURCE_ROW.match(line)
        if not m:
            continue
        number = int(m.group(1))
        first = element_number(m.group(2))
        last = element_number(m.group(3)) if m.group(3) else first
        kinds = m.group(4).split()
        if len(kinds) != last - first + 1:
            raise SystemExit(f"group {number}: {len(kinds)} kinds for E{first:03}-E{last:03}")
        notes = m.group(6)
        conditional = "read only when" in notes
        status = m.group(5) == "yes"
        nc = re.search(r"not carried: ((?:E\d{3}(?:, )?)+)", notes)
        if nc:
            not_carried.update(element_number(e) for e in nc.group(1).split(", "))
        groups.append((number, tuple((first + i, k) for i, k in enumerate(kinds)),
                       conditional, status))
    return groups, not_carried


def parse_item(record, text, constants):
    kind, _, source = text.partition(" ")
    if kind not in ("S", "N", "D"):
        raise SystemExit(f"{record}: item kind of {text!r}")
    if re.fullmatch(r"E\d{3}", source):
        return (kind, ("element", element_number(source)))
    m = re.fullmatch(r"`TextToDouble` of (E\d{3})", source)
    if m:
        return (kind, ("text_to_double", element_number(m.group(1))))
    if source in ("`MarkedHead17`", "`Head7`", "`CompositeR103`"):
        return (kind, ("computed", source.strip("`")))
    if source == "`FormatVersionMark`":
        return (kind, ("bytes", constants["FormatVersionMark"]))
    m = re.fullmatch(r"bytes((?: [0-9A-F]{2})+)", source)
    if m:
        return (kind, ("bytes", bytes(int(h, 16) for h in m.group(1).split())))
    if source == "empty" and kind == "S":
        return (kind, ("default", b""))
    if source == "0" and kind == "N":
        return (kind, ("default", 0.0))
    if re.fullmatch(r"-?\d+", source) and kind == "N":
        return (kind, ("number", float(source)))
    raise SystemExit(f"{record}: cannot read item {text!r}")


def read_target_layout(lines, constants):
    records = []
    for line in lines:
        m = TARGET_ROW.match(line)
        if not m:
            continue
        record = m.group(1)
        items = tuple(parse_item(record, t, constants) for t in m.group(2).split(", "))
        records.append((int(record[1:]), items))
    return records


def read_constants(text):
    m = re.search(r"`FormatVersionMark` \(S: the five bytes ((?:[0-9A-F]{2} ?){5})", text)
    if not m:
        raise SystemExit("FormatVersionMark bytes not found")
    return {"FormatVersionMark": bytes(int(h, 16) for h in m.group(1).split())}


def check(cond, what):
    if not cond:
        raise SystemExit("total does not hold: " + what)


def check_source(groups, not_carried, text):
    m = re.search(r"Totals: (\d+) groups holding (\d+) elements \((\d+) S, (\d+) N\)", text)
    check(m is not None, "source totals sentence")
    n_groups, n_elems, n_s, n_n = map(int, m.groups())
    elems = [e for g in groups for e in g[1]]
    check(len(groups) == n_groups, f"{len(groups)} groups")
    check([g[0] for g in groups] == list(range(1, n_groups + 1)), "group numbering")
    check([e[0] for e in elems] == list(range(1, n_elems + 1)), "element numbering")
    check(sum(1 for e in elems if e[1] == "S") == n_s, "string elements")
    check(sum(1 for e in elems if e[1] == "N") == n_n, "number elements")
    m = re.search(r"The `StatusLine` is drawn after groups ([\d, and]+):", text)
    check(m is not None, "status sentence")
    status = [int(x) for x in re.findall(r"\d+", m.group(1))]
    check([g[0] for g in groups if g[3]] == status, "status groups")
    check([g[0] for g in groups if g[2]] == [27, 106], "conditional groups")
    m = re.search(r"not carried marks elements .*? \((\d+) elements\)", text)
    check(m is not None and len(not_carried) == int(m.group(1)), "not carried count")
    fixed_without = sum(len(g[1]) for g in groups if not g[2])
    m = re.search(r"fails supplies (\d+) fixed items", text)
    check(m is not None and int(m.group(1)) == fixed_without, "items without the suffix")


def check_target(records, groups, not_carried, text):
    m = re.search(r"Totals of R001 to R112: (\d+) items, of which (\d+) are S, (\d+) are N "
                  r"and (\d+) are D\. Records hold (.*?)\.\n", text)
    check(m is not None, "target totals sentence")
    n_items, n_s, n_n, n_d = map(int, m.groups()[:4])
    sizes = {int(a): int(b) for a, b in re.findall(r"(\d+) items? \((\d+)(?: records?)?\)", m.group(5))}
    items = [i for r in records for i in r[1]]
    check([r[0] for r in records] == list(range(1, 113)), "record numbering")
    check(len(items) == n_items, f"{len(items)} items")
    for kind, n in (("S", n_s), ("N", n_n), ("D", n_d)):
        check(sum(1 for i in items if i[0] == kind) == n, f"{kind} items")
    got_sizes = {}
    for r in records:
        got_sizes[len(r[1])] = got_sizes.get(len(r[1]), 0) + 1
    check(got_sizes == sizes, f"record sizes {got_sizes} against {sizes}")
    m = re.search(r"The layout has (\d+) defaults: (\d+) numbers and (\d+) strings", text)
    check(m is not None, "defaults sentence")
    defaults = [i for i in items if i[1][0] == "default"]
    check(len(defaults) == int(m.group(1)), "defaults")
    check(sum(1 for i in defaults if i[0] == "N") == int(m.group(2)), "number defaults")
    check(sum(1 for i in defaults if i[0] == "S") == int(m.group(3)), "string defaults")
    kinds = {e: k for g in groups for e, k in g[1]}
    used = set()
    for number, its in records:
        for kind, source in its:
            if source[0] == "element":
                e = source[1]
                check(e not in not_carried, f"R{number:03} writes E{e:03}, which is not carried")
                check({"S": "S", "N": "N"}.get(kind) == kinds[e], f"R{number:03} kind of E{e:03}")
                used.add(e)
            if source[0] == "text_to_double":
                check(kinds[source[1]] == "S", f"R{number:03} number of a string")
    only_by_rule = {1, 46, 47, 155, 159}
    unused = set(kinds) - used - not_carried - only_by_rule
    check(not unused, f"elements never written: {sorted(unused)}")


def emit(groups, records, constants):
    out = ['"""Source and target layouts, transcribed by transcribe_layouts.py; do not edit."""',
           "",
           f"FORMAT_VERSION_MARK = {constants['FormatVersionMark']!r}",
           "",
           "# (group, ((element, kind), ...), conditional, status line after)",
           "SOURCE_GROUPS = ("]
    for g in groups:
        out.append(f"    {g!r},")
    out += [")", "", "# (record, ((kind, source), ...))", "TARGET_RECORDS = ("]
    for r in records:
        out.append(f"    {r!r},")
    out += [")", ""]
    return "\n".join(out)


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    lines = text.splitlines()
    constants = read_constants(text)
    groups, not_carried = read_source_layout(lines)
    records = read_target_layout(lines, constants)
    check_source(groups, not_carried, text)
    check_target(records, groups, not_carried, text)
    module = emit(groups, records, constants)
    if len(sys.argv) == 3:
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            f.write(module)
    else:
        sys.stdout.write(module)
    print(f"{len(groups)} groups, {sum(len(g[1]) for g in groups)} elements, "
          f"{len(records)} records, {sum(len(r[1]) for r in records)} items: totals hold",
          file=sys.stderr)


if __name__ == "__main__":
    main()
