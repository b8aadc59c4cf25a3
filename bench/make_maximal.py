#!/usr/bin/env python3
"""Writes the largest source definition that still converts, or a scaled copy.

Every string element and every list entry holds --size bytes (32,766 by
default, the longest item the reader takes), except where the conversion
caps them:
  - E057 and E058 hold a colon, so that no prefix is put in front of them;
  - E156, E157, E178 and E158 share what R103 leaves after the 17 + 1 bytes
    of E155's head and the 7 of E159's, within its 32,767 bytes.
E001 ends in "Pelk", so all 318 elements are read, and E252 is the list
count. Items are unquoted text of words and spaces, one read group a line.

The groups and their element kinds come from src/layout/source_layout.cc, so
the generator follows the layout wherever it goes.

  make_maximal.py OUT.DEF                 # the maximal source, about 7.2 MB
  make_maximal.py --size 4096 OUT.DEF     # every string 4,096 bytes
"""

import argparse
import pathlib
import random
import re
import sys

ITEM_LIMIT = 32766
JOIN_LIMIT = 32767
LIST_CAPACITY = 99
LIST_COUNT = 252
R103_JOINED = (156, 157, 178, 158)
R103_FIXED = 17 + 1 + 7  # E155's head, the mark byte, E159's head
COLON_ELEMENTS = (57, 58)
NUMERIC_STRINGS = (46, 47)  # read back as numbers into R015

# Numbers as configuration files hold them, in every form the reader takes.
NUMBERS = ["1200", ".5", "9600", "-3", "2.5D1", "1.5E3", "&H1F", "12%", "0.125",
           "32767", "8", "0", "60", "3.5", "-1", "150", "1E-3", "44", "99", "7"]

WORDS = ["Harbour", "Office", "Network", "Dispatch", "Level", "Room", "shift",
         "Printer", "ground", "floor", "Daily", "report", "Weekly", "Ward",
         "operator", "Backup", "Guest", "MODEM", "CONNECT", "baud", "Trace",
         "Log", "Red", "Green", "Blue", "White", "DATA", "WORK", "Primary",
         "Local", "Remote", "Banner", "Header", "Footer", "Tone", "pulse"]


def source_groups(repo: pathlib.Path):
    text = (repo / "src/layout/source_layout.cc").read_text()
    groups = [(int(first), kinds) for first, kinds in re.findall(r'\{(\d+), "([SN]+)"', text)]
    if len(groups) != 106:
        sys.exit(f"expected 106 read groups in source_layout.cc, found {len(groups)}")
    return groups


def filler_text(rng: random.Random, length: int) -> str:
    words = []
    total = 0
    while total < length + 64:
        word = rng.choice(WORDS)
        words.append(word)
        total += len(word) + 1
    return " ".join(words)


def string_item(pool: str, rng: random.Random, length: int) -> str:
    """`length` bytes of the pool with no blank at either end."""
    if length == 0:
        return ""
    start = rng.randrange(0, len(pool) - length)
    text = list(pool[start:start + length])
    if text[0] == " ":
        text[0] = "x"
    if text[-1] == " ":
        text[-1] = "x"
    return "".join(text)


def build(repo: pathlib.Path, size: int, entries: int, seed: int) -> bytes:
    rng = random.Random(seed)
    pool = filler_text(rng, 4 * ITEM_LIMIT)

    # What R103 leaves, shared out as evenly as its four parts allow.
    room = JOIN_LIMIT - R103_FIXED
    shares = {e: room // 4 + (1 if i >= 4 - room % 4 else 0) for i, e in enumerate(R103_JOINED)}

    def string_of(element: int) -> str:
        length = min(size, shares.get(element, ITEM_LIMIT))
        if element == 1:
            return string_item(pool, rng, max(length - 4, 0)) + "Pelk"
        if element in COLON_ELEMENTS:
            text = string_item(pool, rng, length)
            return text[:length // 2] + ":" + text[length // 2 + 1:]
        if element in NUMERIC_STRINGS:
            head = "1234.5678 volts "
            return (head + string_item(pool, rng, length))[:length].rstrip(" ")
        return string_item(pool, rng, length)

    lines = []
    number = 0
    for first, kinds in source_groups(repo):
        items = []
        for offset, kind in enumerate(kinds):
            element = first + offset
            if kind == "S":
                items.append(string_of(element))
            elif element == LIST_COUNT:
                items.append(str(entries))
            else:
                items.append(NUMBERS[number % len(NUMBERS)])
                number += 1
        lines.append(",".join(items))
    for _ in range(entries):
        lines.append(string_item(pool, rng, size))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output", type=pathlib.Path)
    parser.add_argument("--size", type=int, default=ITEM_LIMIT,
                        help="bytes of every string (at most %(default)s)")
    parser.add_argument("--entries", type=int, default=LIST_CAPACITY,
                        help="trailing list entries (at most %(default)s)")
    parser.add_argument("--seed", type=int, default=17)
    args = parser.parse_args()
    if not 0 <= args.size <= ITEM_LIMIT or not 0 <= args.entries <= LIST_CAPACITY:
        sys.exit("size or entries out of range")
    repo = pathlib.Path(__file__).resolve().parent.parent
    args.output.write_bytes(build(repo, args.size, args.entries, args.seed))


if __name__ == "__main__":
    main()
