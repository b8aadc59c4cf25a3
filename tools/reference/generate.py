#!/usr/bin/env python3
"""Generates random but plausible source definition files.

    generate.py OUTDIR COUNT [SEED]

Writes OUTDIR/case-NNNNN.DEF for NNNNN = 0 .. COUNT-1. The same SEED gives the
same files. Each file follows the source layout item by item (so that most of
them convert and exercise every target record), with items of the right kind
and sometimes of the wrong one, in many line shapes, and with the damage that
real files carry: truncation, surplus items, NUL and end-mark bytes, LF-only
or CR-only line ends.

Two kinds of number text are never generated, because the conversion leaves
their value open: radix digits that carry past 32 bits, and the "@" suffix
after a radix number.
"""

import os
import random
import sys

try:
    from layouts import SOURCE_GROUPS
except ImportError:
    from .layouts import SOURCE_GROUPS

WORDS = [b"Main", b"COM1", b"LPT2", b"Night shift", b"ACME", b"Ward A", b"x", b"AT&F",
         b"C:\\XOLT\\DATA", b"D:", b"Operator", b"+++", b"9600 baud", b"Pelk", b"pelk",
         b"Relay 7", b"-", b"0", b"12", b"Alpha", b"Printer, ground floor"]


def high_bytes(rng, n):
    return bytes(rng.randrange(0x80, 0x100) for _ in range(n))


def word(rng):
    r = rng.random()
    if r < 0.55:
        return rng.choice(WORDS)
    if r < 0.75:
        return bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .-_/\\:")
                     for _ in range(rng.randrange(1, 24)))
    if r < 0.85:
        return rng.choice(WORDS) + high_bytes(rng, rng.randrange(1, 4))
    if r < 0.95:
        return bytes(rng.randrange(0x21, 0x7F) for _ in range(rng.randrange(1, 16)))
    return bytes(rng.randrange(0x20, 0x100) for _ in range(rng.randrange(1, 40)))


def string_item(rng, content=None):
    """The text of one string item as it stands in the file."""
    c = word(rng) if content is None else content
    r = rng.random()
    if r < 0.08:
        return b""
    if r < 0.45:
        # Unquoted: commas and CR would split it, so take them out.
        c = c.replace(b",", b";").replace(b"\r", b"").replace(b'"', b"'") if rng.random() < 0.9 else c
        pre = rng.choice([b"", b"", b"", b" ", b"  ", b"\t", b" \t "])
        post = rng.choice([b"", b"", b"", b" ", b"  ", b"\t", b"\t "])
        return pre + c + post
    if r < 0.85:
        c = c.replace(b'"', b"'")
        inner = rng.random()
        if inner < 0.15:
            c = c + b", " + word(rng).replace(b'"', b"")
        elif inner < 0.22:
            c = c + b"\r\n" + word(rng).replace(b'"', b"")
        elif inner < 0.3:
            c = b"  " + c + b"\t "
        pre = rng.choice([b"", b"", b" ", b"  "])
        post = rng.choice([b"", b"", b" ", b"  "])
        return pre + b'"' + c + b'"' + post
    if r < 0.9:
        # Quote inside an unquoted item, and tabs before a quote.
        return rng.choice([b"a\"b", b"\t\"tabbed\" rest", b"say \"hi\"", b"\t\t\"x"])
    if r < 0.95:
        # A long string.
        n = rng.choice([100, 255, 256, 511, 512, 513, 1024, 3000])
        return b'"' + bytes(rng.choice(b"ABCdef 0123,:") for _ in range(n)) + b'"'
    return b'""'


def decimal_text(rng):
    r = rng.random()
    sign = rng.choice([b"", b"", b"", b"-", b"+"])
    if r < 0.3:
        return sign + str(rng.choice([0, 1, 2, 7, 12, 99, 100, 255, 1200, 9600, 32767, 32768,
                                      65535, 9999999, 10000000, 12345678, 16777217,
                                      2147483647, 2147483648])).encode()
    if r < 0.5:
        digits = str(rng.randrange(0, 10**rng.randrange(1, 12))).encode()
        point = rng.randrange(0, len(digits) + 1)
        return sign + digits[:point] + b"." + digits[point:]
    if r < 0.7:
        mant = str(rng.randrange(1, 10**rng.randrange(1, 9))).encode()
        if rng.random() < 0.5:
            mant = mant[:1] + b"." + mant[1:]
        letter = rng.choice([b"E", b"D", b"e", b"d"])
        esign = rng.choice([b"", b"+", b"-"])
        exp = str(rng.choice([0, 1, 2, 5, 7, 8, 15, 16, 30, 37, 38, 39, 44, 45, 46, 50, 300,
                              307, 308, 309, 320, 330])).encode()
        if rng.random() < 0.05:
            exp = b""
        return sign + mant + letter + esign + exp
    if r < 0.8:
        return sign + rng.choice([b"3.4028235E+38", b"3.4028234E+38", b"3.4028236E+38",
                                  b"3.40282356779733661E+38", b"3.40282356779733660E+38",
                                  b"340282346638528859811704183484516925440",
                                  b"1.4E-45", b"7E-46", b"7.1E-46", b"1E-38", b"1.17549435E-38",
                                  b"1.79769313486231595E+308", b"1.79769313486231580E+308",
                                  b"4.9E-324", b"2.4703282292062328E-324", b"1E-400"])
    if r < 0.9:
        # Many significant digits, beyond the 19 that count.
        n = rng.randrange(15, 40)
        digits = str(rng.randrange(10**(n - 1), 10**n)).encode()
        point = rng.randrange(0, n + 1)
        zeros = b"0" * rng.randrange(0, 5)
        return sign + zeros + digits[:point] + b"." + digits[point:]
    return sign + rng.choice([b".5", b"5.", b".", b"0.0000001", b"1.5E-7", b"0.01234567",
                              b"1234567.5", b"0.1", b"1E", b"1E+", b"2.5D1", b"1.2.3", b"7-",
                              b"00012", b"000", b"1e-5", b"1D-8"])


def radix_text(rng):
    base = rng.choice([b"H", b"h", b"O", b"o", b""])
    sign = rng.choice([b"", b"", b"", b"-", b"+"]) if base else b""
    value = rng.choice([0, 1, 15, 31, 255, 32767, 32768, 65535, 65536, 2**31 - 1, 2**31,
                        2**32 - 1, rng.randrange(0, 2**32), rng.randrange(0, 2**16)])
    if base in (b"H", b"h"):
        digits = format(value, "X" if rng.random() < 0.5 else "x").encode()
    else:
        digits = format(value, "o").encode()
    if rng.random() < 0.1:
        digits = b"0" * rng.randrange(1, 6) + digits
    if rng.random() < 0.05:
        digits = b""
    return b"&" + base + sign + digits


def number_core(rng):
    return radix_text(rng) if rng.random() < 0.15 else decimal_text(rng)


def with_suffix(rng, text):
    r = rng.random()
    if r < 0.75:
        return text
    choices = [b"!", b"#", b"%", b"&"]
    if not text.startswith(b"&"):
        choices.append(b"@")
    return text + rng.choice(choices)


NUMBER_TOKENS = [b"+", b"-", b".", b"0", b"1", b"5", b"9", b"E", b"D", b"e", b"d", b"%", b"&",
                 b"@", b"!", b"#", b"\t", b"\n", b"H", b"O", b"&H", b"&O", b"x", b"12", b"F",
                 b"00", b"E5", b"E-", b"\"", b"7"]


def number_soup(rng):
    """Number-like text built from the bytes that steer the number scanner."""
    while True:
        text = b"".join(rng.choice(NUMBER_TOKENS) for _ in range(rng.randrange(1, 8)))
        # Radix digits past 32 bits and "@" after a radix number have no fixed value.
        if not (text.lstrip(b" \t\n").startswith(b"&") and (len(text) > 10 or b"@" in text)):
            return text


def decimal_digits(value, digits, up):
    """value (a positive Fraction) cut to `digits` significant digits, as E-form text."""
    from fractions import Fraction
    import math
    p = math.floor(math.log10(value.numerator) - math.log10(value.denominator))
    while Fraction(10) ** p > value:
        p -= 1
    while Fraction(10) ** (p + 1) <= value:
        p += 1
    scaled = value * Fraction(10) ** (digits - 1 - p)
    n = math.floor(scaled) + (1 if up and scaled != math.floor(scaled) else 0)
    if n == 10 ** digits:
        n, p = 10 ** (digits - 1), p + 1
    text = str(n)
    return (text[0] + "." + text[1:] + "E" + str(p)).encode()


def hard_single_text(rng):
    """Decimal text at or beside a point halfway between two single values, where
    the rounding to double decides which way the single goes."""
    from fractions import Fraction
    e = rng.randrange(-149, 105)
    m = rng.randrange(2**23, 2**24) if e > -149 else rng.randrange(1, 2**24)
    half = (Fraction(m) + Fraction(1, 2)) * Fraction(2) ** e  # halfway to the next single
    bits = half.numerator.bit_length() - half.denominator.bit_length()  # floor(log2) or one more
    if Fraction(2) ** bits > half:
        bits -= 1
    half_ulp_double = Fraction(2) ** (bits - 53)
    target = half + rng.choice([0, 0, half_ulp_double, -half_ulp_double])
    return decimal_digits(target, rng.choice([9, 12, 17, 18, 19, 19, 19, 20, 25]), rng.random() < 0.5)


def hard_double_text(rng):
    """Decimal text of a double whose 17th digit sits at the rounding boundary."""
    n = rng.randrange(10**14, 10**15) * 10 + rng.choice([4, 4, 9, 5])
    if rng.random() < 0.1:
        n = 10**16 - 1
    return b'"' + str(n)[0].encode() + b"." + str(n)[1:].encode() + b"5E" + \
        str(rng.randrange(-320, 300)).encode() + b'"'


def number_item(rng):
    if rng.random() < 0.03:
        return number_soup(rng)
    r = rng.random()
    if r < 0.05:
        return b""
    if r < 0.08:
        return rng.choice([b"abc", b"\"5\"", b"-", b"12abc", b"x1"])
    text = with_suffix(rng, number_core(rng))
    if rng.random() < 0.04:
        # Tabs and LF are ignored inside decimal numbers, but not in the radix form.
        i = rng.randrange(0, len(text) + 1)
        text = text[:i] + rng.choice([b"\t", b"\n", b"\t\t"]) + text[i:]
    if rng.random() < 0.05:
        text += rng.choice([b"abc", b"x", b"-", b"+5", b".5"])
    pre = rng.choice([b"", b"", b"", b"", b" ", b"  "])
    post = rng.choice([b"", b"", b"", b"", b" ", b"  "])
    return pre + text + post


def numeric_string_item(rng):
    """A string element that is read for its numeric value (E046, E047)."""
    r = rng.random()
    if r < 0.15:
        return string_item(rng)
    text = with_suffix(rng, number_core(rng))
    if rng.random() < 0.2:
        text = rng.choice([b" ", b"\t", b"  \t"]) + text
    if rng.random() < 0.1:
        text += rng.choice([b" units", b"x", b" 12", b"-3"])
    if rng.random() < 0.05:
        text = text[:1] + b" " + text[1:]
    if rng.random() < 0.03:
        text = b"9" * rng.randrange(120, 140)
    return b'"' + text + b'"'


def number_near(rng, centre):
    return number_item(rng) if rng.random() < 0.2 else str(
        rng.choice([centre - 1, centre, centre + 0.5, centre + 1, -centre, 0, 150, 1e6])).encode()


def count_item(rng):
    return rng.choice([b"0", b"-3", b"0.5", b"1", b"1.0", b"2", b"2.5", b"3", b"5", b"7", b"12",
                       b"20", b"98", b"99", b"99.0", b"99.5", b"100", b"150", b"1E1", b"&H5",
                       b"", b"x", b".99999995", b"99.000001", b"1%"])


def e001_item(rng):
    base = word(rng).replace(b",", b"").replace(b'"', b"").replace(b"\r", b"")
    return rng.choice([
        base + b" Pelk", base + b"Pelk", b"Pelk", b"Pelk  ", b'"' + base + b' Pelk"',
        base + b" pelk", base + b" PELK", b"elk", b"", base, b'"Pelk "', b"Pelk\t",
        b"xPelk", b"Pel", b'"' + base + b'"'])


def colon_string(rng):
    c = word(rng).replace(b'"', b"")
    r = rng.random()
    if r < 0.4:
        i = rng.randrange(0, len(c) + 1)
        c = c[:i] + b":" + c[i:]
    elif r < 0.6:
        c = c.replace(b":", b"")
    return b'"' + c + b'"' if rng.random() < 0.7 else string_item(rng, c)


def fails(text, as_string, window):
    from defmorph_reference import Reader, Failure, parse_number_text
    try:
        r = Reader(text)
        if as_string:
            parse_number_text(r.read_string(), window)
        else:
            r.read_number()
    except Failure:
        return True
    return False


def limit_overrides(rng):
    """Elements that put a source at one of the length or range limits."""
    q = lambda n, c=b"a": b'"' + c * n + b'"'
    n = rng.choice([-1, 0, 1])
    choice = rng.randrange(7)
    if choice == 0:  # E059 in front of a colon-less E057 and E058
        return {59: q(32760), 57: q(7 + n, b"b"), 58: q(rng.choice([7, 7 + n]), b"c")}
    if choice == 1:  # the second item of R103: 1 + E156 + E157 + E178 + E158 + 7
        return {155: q(rng.choice([0, 16, 17, 30])), 159: q(rng.choice([0, 7, 9])),
                156: q(32000), 157: q(700), 178: q(0), 158: q(59 + n - 7)}
    if choice == 2:  # item text limits, opening quote counted
        return {rng.choice([2, 13, 44]): rng.choice([q(32765 + n), b"b" * (32766 + n)]),
                rng.choice([7, 8]): b"1" * (32766 + n)}
    if choice == 3:  # the 128-byte window of the numeric value of E046 and E047
        lead = rng.choice([b"", b"   ", b"\t\n "])
        return {46: b'"' + lead + b"1" * (127 + n) + rng.choice([b"%", b"@", b"E400"]) + b'"',
                47: b'"' + lead + b"2" * (128 + n) + b'"'}
    if choice == 4:  # the 255-byte window of a number item
        return {rng.choice([7, 9, 26]): b"0" * (254 + n) + rng.choice([b"1%", b"1E500", b"5"])}
    if choice == 5:  # both overflow bounds
        return {46: b'"' + rng.choice([b"1.797693134862315807E+308", b"1.797693134862315808E+308",
                                       b"-1.79769313486231580E+308", b"1.7976931348623157E308"]) + b'"',
                7: rng.choice([b"3.402823466385288598E+38", b"3.402823466385288599E+38",
                               b"3.4028235677973366E+38", b"3.4028235677973365E+38",
                               b"-340282356779733661637539395458142568448"])}
    return {252: rng.choice([b"1", b"99", b"2.5", b"98.9999"]),
            rng.choice([155, 156, 157, 158, 178]): q(32766)}


def element_item(rng, number, kind, state):
    """The text of an element; most files hold no item that fails."""
    if number in state["override"]:
        return state["override"][number]
    if state["hard"] and number in (46, 47):
        return hard_double_text(rng)
    if state["hard"] and kind == "N" and number not in (252, 30, 69) and rng.random() < 0.8:
        return hard_single_text(rng)
    for _ in range(30):
        text = any_element_item(rng, number, kind, state)
        if rng.random() < state["risk"]:
            return text
        if kind == "N" and fails(text, False, 255):
            continue
        if number in (46, 47) and fails(text, True, 128):
            continue
        return text
    return b"0" if kind == "N" else b""


def any_element_item(rng, number, kind, state):
    if number == 1:
        return e001_item(rng)
    if number == 252:
        return count_item(rng)
    if number in (46, 47):
        return numeric_string_item(rng)
    if number in (57, 58):
        return colon_string(rng)
    if number == 30:
        return number_near(rng, 99)
    if number == 69:
        state["e069"] = rng.choice([0, 5, 10, 99, 100])
        return str(state["e069"]).encode()
    if number in (111, 132, 164):
        return number_near(rng, state.get("e069", 10))
    if number == 168:
        return rng.choice([b"", b"", b'""', b" ", b'" "', b"  ", b"x"]) if rng.random() < 0.6 \
            else string_item(rng)
    if number in (155, 159):
        n = rng.choice([0, 1, 3, 6, 7, 8, 16, 17, 18, 20, 30])
        return b'"' + bytes(rng.choice(b"ABCDEFGHIJ0123456789 ,") for _ in range(n)) + b'"'
    if rng.random() < 0.03:
        kind = "N" if kind == "S" else "S"  # a value of the wrong kind
    return string_item(rng) if kind == "S" else number_item(rng)


def line_end(rng, style):
    if style == "mixed":
        return rng.choice([b"\r\n", b"\r\n", b"\r\n", b"\r", b"\r\n ", b" \r\n"])
    return style


SOUP_BYTES = [b",", b",", b",", b",", b" ", b"\r\n", b"\r\n", b"\r", b"\n", b"\"", b"\t", b"\x00",
              b"a", b"1", b"12", b".", b"E", b"-", b"&", b"H", b"%", b"@", b"!", b"#", b"\xe1",
              b"Pelk", b":", b"5", b"  "]


def soup_source(rng):
    """A file of the bytes that steer the item rules, in random order."""
    out = bytearray(b"x Pelk," if rng.random() < 0.5 else b"")
    for _ in range(rng.randrange(200, 2500)):
        out += rng.choice(SOUP_BYTES)
    return bytes(out)


def make_source(rng):
    if rng.random() < 0.05:
        return damage(rng, soup_source(rng))
    shape = rng.choices(["group", "item", "one", "random"], [50, 20, 10, 20])[0]
    style = rng.choices([b"\r\n", b"\r", b"\n", "mixed"], [80, 5, 2, 13])[0]
    sep = rng.choices([b",", b", ", b" ,", b" , "], [80, 10, 5, 5])[0]
    state = {"risk": rng.choice([0.0, 0.0, 0.0, 0.002, 0.01, 0.05]),
             "override": limit_overrides(rng) if rng.random() < 0.04 else {},
             "hard": rng.random() < 0.08}
    pelk = None
    items = []  # (text, whether a line end may follow it)
    groups = []
    for number, elements, conditional, _ in SOURCE_GROUPS:
        if conditional:
            include = pelk
            if rng.random() < 0.03:
                include = not include  # a file that disagrees with its own E001
            if not include:
                continue
        group = []
        for element, kind in elements:
            text = element_item(rng, element, kind, state)
            if element == 1:
                pelk = reference_pelk(text)
            if element == 252:
                state["count"] = text
            group.append(text)
        groups.append(group)
    count = reference_count(state.get("count", b""))
    n = count
    r = rng.random()
    if r < 0.05 and n > 0:
        n -= rng.randrange(1, n + 1)  # too few entries
    elif r < 0.12:
        n += rng.randrange(1, 4)  # surplus entries, never read
    groups.append([string_item(rng) for _ in range(n)])

    out = bytearray()
    for gi, group in enumerate(groups):
        for ii, text in enumerate(group):
            out += text
            last_in_group = ii == len(group) - 1
            if shape == "item" or (shape == "group" and last_in_group) or \
                    (shape == "random" and rng.random() < 0.3):
                out += line_end(rng, style)
            else:
                out += sep
    if out.endswith(sep) and rng.random() < 0.9:
        del out[-len(sep):]
        out += line_end(rng, style) if rng.random() < 0.8 else b""
    if rng.random() < 0.05:
        out += b"\r\n"
    return damage(rng, bytes(out))


def damage(rng, data):
    r = rng.random()
    if r < 0.04:
        data = data[:rng.randrange(0, len(data) + 1)]
        if rng.random() < 0.5:
            # End of data right after an opening quote or inside a line end.
            data += rng.choice([b'"', b"\n", b"\n\r", b'\r\n"', b",\n", b" \n\r\n"])
    elif r < 0.07:
        i = rng.randrange(0, len(data) + 1)
        data = data[:i] + b"\x1a" + data[i:]
    elif r < 0.1:
        data = data + b"\x1a"
    if rng.random() < 0.05:
        for _ in range(rng.randrange(1, 6)):
            i = rng.randrange(0, len(data) + 1)
            data = data[:i] + b"\x00" + data[i:]
    if rng.random() < 0.02:
        # An item text one byte over the limit, or just at it.
        n = rng.choice([32766, 32767, 32765])
        i = data.find(b"\r\n", rng.randrange(0, max(1, len(data))))
        if i >= 0:
            data = data[:i] + b",\"" + b"Z" * (n - 1) + b"\"" + data[i:]
    if rng.random() < 0.03:
        data += b"surplus,1,2,3\r\n"
    return data


def reference_pelk(text):
    from defmorph_reference import Reader
    try:
        return Reader(text).read_string()[-4:] == b"Pelk"
    except Exception:
        return False


def reference_count(text):
    from defmorph_reference import Reader, Failure
    try:
        c = Reader(text).read_number()
    except Failure:
        return 0
    return int(c) if 1.0 <= c <= 99.0 else 0


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    outdir, count = sys.argv[1], int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    os.makedirs(outdir, exist_ok=True)
    for k in range(count):
        rng = random.Random(seed * 1000003 + k)
        with open(os.path.join(outdir, f"case-{k:05d}.DEF"), "wb") as f:
            f.write(make_source(rng))
    return 0


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    sys.exit(main())
