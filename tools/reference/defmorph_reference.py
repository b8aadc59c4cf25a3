#!/usr/bin/env python3
"""An independent, slow and exact model of the DEFMORPH conversion.

    defmorph_reference.py SOURCE.DEF TARGET

Converts the source definition SOURCE.DEF and writes the target definition
bytes to TARGET, exit status 0. On a failure it prints the failure text alone
(for example "Input past end of file") on standard output and exits with 255.
A failure while the target is written (R015, R103, a joined string) leaves in
TARGET what the product would have handed to the file before it; a failure
while reading leaves TARGET untouched, as the product never creates it then.

Only the standard library is used: numbers are read and written with exact
integer and Fraction arithmetic, never through the host's own float parsing
or printing except where that is correctly rounded by definition.
"""

import math
import sys
from fractions import Fraction

try:
    from layouts import FORMAT_VERSION_MARK, SOURCE_GROUPS, TARGET_RECORDS
except ImportError:  # imported as a package module
    from .layouts import FORMAT_VERSION_MARK, SOURCE_GROUPS, TARGET_RECORDS

ILLEGAL_FUNCTION_CALL = "Illegal function call"
OVERFLOW = "Overflow"
TYPE_MISMATCH = "Type mismatch"
PAST_END = "Input past end of file"

MAX_ITEM_TEXT = 32766
MAX_JOINED = 32767

NUL, TAB, LF, CR, SP, QT, COMMA, END_MARK = 0x00, 0x09, 0x0A, 0x0D, 0x20, 0x22, 0x2C, 0x1A

DOUBLE_OVERFLOW = Fraction(2**1024 - 2**970)
SINGLE_OVERFLOW = Fraction(2**128 - 2**103)
CURRENCY_LOW = Fraction(-(2**63), 10000)
CURRENCY_HIGH = Fraction(2**63 - 1, 10000)


class Failure(Exception):
    def __init__(self, text):
        super().__init__(text)
        self.text = text


# ---------------------------------------------------------------- reading

class Reader:
    """Takes items from source bytes one at a time."""

    def __init__(self, data):
        cut = data.find(bytes([END_MARK]))
        self.data = data if cut < 0 else data[:cut]
        self.pos = 0

    def take(self):
        if self.pos >= len(self.data):
            return None
        b = self.data[self.pos]
        self.pos += 1
        return b

    def give_back(self):
        self.pos -= 1

    def gather(self, as_string):
        b = self.take()
        while b == SP:
            b = self.take()
        if b is None:
            raise Failure(PAST_END)
        text = bytearray()

        def append(byte):
            if len(text) >= MAX_ITEM_TEXT:
                raise Failure(ILLEGAL_FUNCTION_CALL)
            text.append(byte)

        quoted = as_string and b == QT
        if quoted:
            append(QT)
            b = self.take()
            if b is None:
                return bytes(text)
        while True:
            if not quoted and b == CR:
                self.after_line_end()
                return bytes(text)
            if not quoted and b == LF:
                if not as_string:
                    append(LF)
                b = self.take()
                if b is None:
                    return bytes(text)
                if b == CR:
                    b = self.take()
                    if b is None:
                        return bytes(text)
                continue
            if b == NUL:
                pass
            elif (quoted and b == QT) or (not quoted and b == COMMA) or (not as_string and b == SP):
                self.after_ending_byte(b)
                return bytes(text)
            else:
                append(b)
            b = self.take()
            if b is None:
                return bytes(text)

    def after_ending_byte(self, ending):
        if ending == COMMA:
            return
        b = self.take()
        while b == SP:
            b = self.take()
        if b is None or b == COMMA:
            return
        if b == CR:
            self.after_line_end()
            return
        self.give_back()

    def after_line_end(self):
        b = self.take()
        if b is None or b == LF:
            return
        self.give_back()

    def read_string(self):
        return string_value(self.gather(True))

    def read_number(self):
        return to_single(parse_number_text(self.gather(False), 255))


def string_value(text):
    i = 0
    while i < len(text) and text[i] in (SP, TAB, LF):
        i += 1
    if i < len(text) and text[i] == QT:
        j = text.find(bytes([QT]), i + 1)
        return text[i + 1:] if j < 0 else text[i + 1:j]
    return text[i:].rstrip(b" ")


# ---------------------------------------------------------------- numbers

def nearest_double(mantissa, exp10):
    """mantissa * 10**exp10 (mantissa > 0, at most 19 digits), rounded to nearest."""
    if exp10 > 400:
        raise Failure(OVERFLOW)
    if exp10 < -400:
        return 0.0
    exact = Fraction(mantissa) * Fraction(10) ** exp10
    if exact >= DOUBLE_OVERFLOW:
        raise Failure(OVERFLOW)
    # The host's decimal string conversion is correctly rounded, ties to even.
    return float(f"{mantissa}e{exp10}")


def parse_number_text(text, window):
    i = 0
    while i < len(text) and text[i] in (SP, TAB, LF):
        i += 1
    t = text[i:i + window]
    if t[:1] == b"&":
        return parse_radix(t)
    return parse_decimal(t)


IGNORED_IN_DECIMAL = (SP, TAB, LF, CR)


def parse_decimal(t):
    pos = 0

    def peek():
        nonlocal pos
        while pos < len(t) and t[pos] in IGNORED_IN_DECIMAL:
            pos += 1
        return t[pos] if pos < len(t) else None

    negative = False
    b = peek()
    if b in (ord("+"), ord("-")):
        negative = b == ord("-")
        pos += 1
    digits = []
    before_point = None  # count of digits before the point, once a point was taken
    has_exponent = False
    exp_negative = False
    exp_value = 0
    while True:
        b = peek()
        if b is not None and 0x30 <= b <= 0x39:
            digits.append(b - 0x30)
            pos += 1
        elif b == ord(".") and before_point is None:
            before_point = len(digits)
            pos += 1
        else:
            break
    if b is not None and b in b"EeDd":
        has_exponent = True
        pos += 1
        b = peek()
        if b in (ord("+"), ord("-")):
            exp_negative = b == ord("-")
            pos += 1
        while True:
            b = peek()
            if b is not None and 0x30 <= b <= 0x39:
                exp_value = exp_value * 10 + (b - 0x30)
                pos += 1
            else:
                break
    suffix = peek()
    point_at = len(digits) if before_point is None else before_point
    exponent = -exp_value if exp_negative else exp_value
    written = Fraction(int("".join(map(str, digits))) if digits else 0) \
        * Fraction(10) ** max(min(point_at - len(digits) + exponent, 1000), -1000)
    if negative:
        written = -written

    if suffix == ord("%") or suffix == ord("&"):
        whole = before_point is None and not has_exponent
        low, high = (-32768, 32767) if suffix == ord("%") else (-(2**31), 2**31 - 1)
        if not (whole and low <= written <= high):
            raise Failure(TYPE_MISMATCH)
    elif suffix == ord("@"):
        after_point = 0 if before_point is None else len(digits) - before_point
        if has_exponent or after_point > 4 or not (CURRENCY_LOW <= written <= CURRENCY_HIGH):
            raise Failure(TYPE_MISMATCH)

    first = next((k for k, d in enumerate(digits) if d != 0), None)
    if first is None:
        return -0.0 if negative else 0.0
    kept = digits[:first + 19]
    mantissa = int("".join(map(str, kept)))
    value = nearest_double(mantissa, point_at - len(kept) + exponent)
    return -value if negative else value


def parse_radix(t):
    pos = 1
    base = 8
    if pos < len(t) and t[pos] in b"Hh":
        base, pos = 16, pos + 1
    elif pos < len(t) and t[pos] in b"Oo":
        pos += 1
    negative = False
    if pos < len(t) and t[pos] in b"+-":
        negative = t[pos] == ord("-")
        pos += 1
    m = 0
    past_32_bits = False
    while pos < len(t):
        d = radix_digit(t[pos], base)
        if d is None:
            break
        if m * base + d >= 2**32:
            past_32_bits = True
            break
        m = m * base + d
        pos += 1
    r = -m if negative else m
    suffix = t[pos] if pos < len(t) and not past_32_bits else None
    in_32 = -(2**31) <= r <= 2**31 - 1 and not past_32_bits
    if suffix == ord("&"):
        if not in_32:
            raise Failure(TYPE_MISMATCH)
        return float(r)
    if in_32:
        value = r - 65536 if 32768 <= r <= 65535 else r
    else:
        value = (r + 2**31) % 2**32 - 2**31
    if suffix == ord("%") and not (in_32 and -32768 <= value <= 32767):
        raise Failure(TYPE_MISMATCH)
    return float(value)


def radix_digit(b, base):
    if 0x30 <= b <= 0x37 or (base == 16 and 0x38 <= b <= 0x39):
        return b - 0x30
    if base == 16 and (0x41 <= b <= 0x46 or 0x61 <= b <= 0x66):
        return (b | 0x20) - 0x61 + 10
    return None


def to_single(d):
    """d rounded to single precision, ties to even, as a float holding that value."""
    if d == 0:
        return d
    magnitude = Fraction(abs(d))
    if magnitude >= SINGLE_OVERFLOW:
        raise Failure(OVERFLOW)
    _, e = math.frexp(abs(d))
    quantum = Fraction(2) ** (max(e, -125) - 24)
    q, rem = divmod(magnitude, quantum)
    if rem * 2 > quantum or (rem * 2 == quantum and q % 2 == 1):
        q += 1
    value = float(q * quantum)
    return -value if d < 0 else value


# ---------------------------------------------------------------- number text

def number_text(v, precision, letter):
    if v == 0:
        return b"0"
    sign = "-" if v < 0 else ""
    mag = Fraction(abs(v))
    # Power of ten of the first significant digit.
    p = math.floor(math.log10(abs(v)))
    while Fraction(10) ** p > mag:
        p -= 1
    while Fraction(10) ** (p + 1) <= mag:
        p += 1
    seventeen = math.floor(mag * Fraction(10) ** (16 - p))
    sixteen = seventeen // 10 + (1 if seventeen % 10 >= 5 else 0)
    last = p - 15  # power of ten of the 16th digit
    if sixteen == 10**16:
        sixteen, last = 10**15, last + 1
    ds = str(sixteen).rstrip("0")
    last += 16 - len(ds)
    if len(ds) > precision:
        dropped = int(ds[precision])
        kept = int(ds[:precision])
        last += len(ds) - precision
        if dropped >= 5:
            kept += 1
        ds = str(kept)
        if len(ds) > precision:  # all nines carried into a new decade
            ds, last = "1", last + precision
        stripped = ds.rstrip("0")
        last += len(ds) - len(stripped)
        ds = stripped
    n, e = len(ds), last
    if abs(e) > precision or e + n > precision:
        x = e + n - 1
        body = ds[0] + ("." + ds[1:] if n > 1 else "") + letter
        body += ("+" if x >= 0 else "-") + f"{abs(x):02d}"
    else:
        k = e + n
        if k <= 0:
            body = "." + "0" * (-k) + ds
        elif k < n:
            body = ds[:k] + "." + ds[k:]
        else:
            body = ds + "0" * (k - n)
    return (sign + body).encode("ascii")


# ---------------------------------------------------------------- layouts

class SourceValues:
    def __init__(self):
        self.elements = {}
        for _, elements, _, _ in SOURCE_GROUPS:
            for number, kind in elements:
                self.elements[number] = b"" if kind == "S" else 0.0
        self.trailing = []


def pelk_suffix_test(e001):
    return e001[-4:] == b"Pelk"


def read_source_definition(data):
    reader = Reader(data)
    values = SourceValues()
    for _, elements, conditional, _ in SOURCE_GROUPS:
        if conditional and not pelk_suffix_test(values.elements[1]):
            continue
        for number, kind in elements:
            values.elements[number] = reader.read_string() if kind == "S" else reader.read_number()
    count = values.elements[252]
    if 1.0 <= count <= 99.0:
        for _ in range(int(count)):
            values.trailing.append(reader.read_string())
    return values


def join(*parts):
    joined = b"".join(parts)
    if len(joined) > MAX_JOINED:
        raise Failure(ILLEGAL_FUNCTION_CALL)
    return joined


def apply_derivations(values):
    e = values.elements
    if e[30] > 99:
        e[30] = 99.0
    for n in (57, 58):
        if b":" not in e[n]:
            e[n] = join(e[59], e[n])
    for n in (132, 111, 164):
        if e[n] > e[69]:
            e[n] = e[69]
    if e[168] == b"":
        e[107] = 32767.0


def computed(name, values):
    e = values.elements
    marked = e[155][:17] + b"\xfa"
    if name == "MarkedHead17":
        return marked
    if name == "Head7":
        return e[159][:7]
    if name == "CompositeR103":
        return join(marked, e[156], e[157], e[178], e[158], e[159][:7])
    raise ValueError(name)


def item_value(kind, source, values):
    what = source[0]
    if what == "element":
        return values.elements[source[1]]
    if what in ("bytes", "default", "number"):
        return source[1]
    if what == "text_to_double":
        return parse_number_text(values.elements[source[1]], 128)
    if what == "computed":
        return computed(source[1], values)
    raise ValueError(source)


def item_bytes(kind, value):
    if kind == "S":
        return b'"' + value + b'"'
    if kind == "N":
        return number_text(value, 7, "E")
    return number_text(value, 15, "D")


def write_target_definition(values, out):
    for _, items in TARGET_RECORDS:
        # A record's values are all formed before any of its items is handed on.
        texts = [item_bytes(kind, item_value(kind, source, values)) for kind, source in items]
        out += b",".join(texts) + b"\r\n"
    for entry in values.trailing:
        out += b'"' + entry + b'"\r\n'


def convert(data):
    """Returns (failure text or None, target bytes or None when never created)."""
    try:
        values = read_source_definition(data)
    except Failure as f:
        return f.text, None
    out = bytearray()
    try:
        apply_derivations(values)
        write_target_definition(values, out)
    except Failure as f:
        return f.text, bytes(out)
    return None, bytes(out)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    failure, target = convert(data)
    if target is not None:
        with open(sys.argv[2], "wb") as f:
            f.write(target)
    if failure is not None:
        print(failure)
        return 255
    return 0


if __name__ == "__main__":
    sys.exit(main())
