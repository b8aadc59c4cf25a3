// One pass over the bytes of the window. The decimal form gathers at most 19
// significant digits into an integer and a power of ten, judges the type
// suffix on those, and only then converts exactly (decimal_value.h). The radix
// form builds a 32-bit whole number.
#include "valuetext/number_parse.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "run/run_failure.h"
#include "valuetext/decimal_value.h"

namespace defmorph::valuetext {
namespace {

using run::Failure;

// What a byte can be within the decimal form.
enum class DecimalByte : std::uint8_t {
  Other,     // ends the number
  Digit,     // 0-9
  Ignored,   // space, tab, LF, CR: skipped wherever they stand
  Point,     // "."
  Plus,      // "+"
  Minus,     // "-"
  Exponent,  // E, D, e, d
};

constexpr std::array<DecimalByte, 256> DecimalBytes = [] {
  std::array<DecimalByte, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = DecimalByte::Digit;
  for (const unsigned char c : {' ', '\t', '\n', '\r'}) table[c] = DecimalByte::Ignored;
  table['.'] = DecimalByte::Point;
  table['+'] = DecimalByte::Plus;
  table['-'] = DecimalByte::Minus;
  for (const unsigned char c : {'E', 'e', 'D', 'd'}) table[c] = DecimalByte::Exponent;
  return table;
}();

// Digit values for the radix form; NotADigit for every other byte.
constexpr std::uint8_t NotADigit = 0xFF;
constexpr std::array<std::uint8_t, 256> RadixDigits = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(NotADigit);
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return table;
}();

// The blanks passed over before the window starts (CR is not among them).
constexpr bool isLeadingBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }

// An explicit exponent stops growing here: far past any double, far below any
// overflow of the arithmetic that adds it to the digits' own shift.
constexpr std::int64_t ExponentLimit = 1'000'000;

// Ranges of the whole-number suffixes.
constexpr std::int64_t Int16Min = -32768, Int16Max = 32767;
constexpr std::int64_t Int32Min = -2147483648LL, Int32Max = 2147483647LL;
// The "@" range in units of 1/10,000: the 64-bit integer range.
constexpr std::uint64_t ScaledCurrencyMax = 9223372036854775807ULL;
constexpr int CurrencyFractionDigits = 4;

struct Bytes {
  const unsigned char* at;
  const unsigned char* end;

  bool done() const { return at == end; }
  unsigned char peek() const { return *at; }
};

// The decimal number as written, before conversion.
struct DecimalNumber {
  std::uint64_t digits = 0;    // the significant digits taken, at most 19
  std::int64_t exponent = 0;   // value = digits * 10^exponent
  std::int64_t fractionDigits = 0;  // digits written after the point, zeros counted
  bool negative = false;
  bool hasPoint = false;
  bool hasExponent = false;    // an exponent letter was taken, digits or not
};

void skipIgnored(Bytes& bytes) {
  while (!bytes.done() && DecimalBytes[bytes.peek()] == DecimalByte::Ignored) ++bytes.at;
}

DecimalNumber scanDecimal(Bytes& bytes) {
  DecimalNumber number;
  skipIgnored(bytes);
  if (!bytes.done()) {
    const DecimalByte kind = DecimalBytes[bytes.peek()];
    if (kind == DecimalByte::Plus || kind == DecimalByte::Minus) {
      number.negative = kind == DecimalByte::Minus;
      ++bytes.at;
    }
  }

  int kept = 0;  // significant digits in `digits`
  for (; !bytes.done(); ++bytes.at) {
    const unsigned char c = bytes.peek();
    const DecimalByte kind = DecimalBytes[c];
    if (kind == DecimalByte::Digit) {
      const unsigned digit = c - '0';
      number.fractionDigits += number.hasPoint;
      if (kept < DecimalDigitsKept) {
        if (kept != 0 || digit != 0) {
          number.digits = number.digits * 10 + digit;
          ++kept;
        }
        number.exponent -= number.hasPoint;
      } else {
        // Past 19 significant digits: a zero in its place before the point,
        // nothing after it.
        number.exponent += !number.hasPoint;
      }
    } else if (kind == DecimalByte::Ignored) {
      continue;
    } else if (kind == DecimalByte::Point && !number.hasPoint) {
      number.hasPoint = true;
    } else {
      break;
    }
  }

  if (bytes.done() || DecimalBytes[bytes.peek()] != DecimalByte::Exponent) return number;
  number.hasExponent = true;
  ++bytes.at;
  skipIgnored(bytes);
  bool negativeExponent = false;
  if (!bytes.done()) {
    const DecimalByte kind = DecimalBytes[bytes.peek()];
    if (kind == DecimalByte::Plus || kind == DecimalByte::Minus) {
      negativeExponent = kind == DecimalByte::Minus;
      ++bytes.at;
    }
  }
  std::int64_t exponent = 0;
  for (; !bytes.done(); ++bytes.at) {
    const unsigned char c = bytes.peek();
    const DecimalByte kind = DecimalBytes[c];
    if (kind == DecimalByte::Digit) {
      if (exponent < ExponentLimit) exponent = exponent * 10 + (c - '0');
    } else if (kind != DecimalByte::Ignored) {
      break;
    }
  }
  number.exponent += negativeExponent ? -exponent : exponent;
  return number;
}

// Whether the number is whole and its value lies in [min, max].
bool wholeWithin(const DecimalNumber& number, std::int64_t min, std::int64_t max) {
  if (number.hasPoint || number.hasExponent) return false;
  if (number.digits == 0) return true;
  // Without a point only digits past the 19th raise the exponent, and those
  // make the value at least 10^19.
  if (number.exponent != 0) return false;
  const std::uint64_t limit = static_cast<std::uint64_t>(number.negative ? -min : max);
  return number.digits <= limit;
}

// "@": no exponent part, at most four digits after the point, and the value
// times 10,000 a 64-bit integer.
bool currencyWithin(const DecimalNumber& number) {
  if (number.hasExponent || number.fractionDigits > CurrencyFractionDigits) return false;
  if (number.digits == 0) return true;
  // The point leaves exponent >= -4; scale the digits to units of 1/10,000.
  std::uint64_t scaled = number.digits;
  for (std::int64_t shift = number.exponent + CurrencyFractionDigits; shift > 0; --shift) {
    if (scaled > ScaledCurrencyMax / 10) return false;
    scaled *= 10;
  }
  return scaled <= ScaledCurrencyMax + (number.negative ? 1 : 0);
}

void judgeDecimalSuffix(const DecimalNumber& number, Bytes bytes) {
  skipIgnored(bytes);
  if (bytes.done()) return;
  bool taken = true;
  switch (bytes.peek()) {
    case '%': taken = wholeWithin(number, Int16Min, Int16Max); break;
    case '&': taken = wholeWithin(number, Int32Min, Int32Max); break;
    case '@': taken = currencyWithin(number); break;
    default: break;
  }
  if (!taken) run::raise(Failure::TypeMismatch);
}

double parseDecimal(Bytes bytes) {
  const DecimalNumber number = scanDecimal(bytes);
  judgeDecimalSuffix(number, bytes);
  const double magnitude = decimalToDouble(number.digits, number.exponent);
  if (std::isinf(magnitude)) run::raise(Failure::Overflow);
  return number.negative ? -magnitude : magnitude;
}

// `bytes` starts after the "&".
double parseRadix(Bytes bytes) {
  unsigned shift = 3;  // octal unless "H" says otherwise
  if (!bytes.done()) {
    const unsigned char selector = bytes.peek() | 0x20;
    if (selector == 'h') {
      shift = 4;
      ++bytes.at;
    } else if (selector == 'o') {
      ++bytes.at;
    }
  }
  bool negative = false;
  if (!bytes.done() && (bytes.peek() == '+' || bytes.peek() == '-')) {
    negative = bytes.peek() == '-';
    ++bytes.at;
  }

  // A digit that would carry past 32 bits stops the value there; the digits
  // after it are still passed over, so that a suffix behind them is judged,
  // and the number then counts as outside the 32-bit range.
  const unsigned base = 1u << shift;
  std::uint64_t magnitude = 0;
  bool tooLong = false;
  for (; !bytes.done(); ++bytes.at) {
    const unsigned digit = RadixDigits[bytes.peek()];
    if (digit >= base) break;
    if (tooLong) continue;
    const std::uint64_t next = (magnitude << shift) | digit;
    if (next > 0xFFFFFFFFu) {
      tooLong = true;
    } else {
      magnitude = next;
    }
  }

  const std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude)
                                      : static_cast<std::int64_t>(magnitude);
  const bool within32 = !tooLong && value >= Int32Min && value <= Int32Max;
  // Without "&" the 16-bit pattern 8000-FFFF reads as a negative integer.
  const bool sixteenBitNegative = value >= 32768 && value <= 65535;
  const unsigned char suffix = bytes.done() ? 0 : bytes.peek();

  if (suffix == '%') {
    if (!within32 || value < Int16Min || value > 65535) run::raise(Failure::TypeMismatch);
  } else if (suffix == '&') {
    if (!within32) run::raise(Failure::TypeMismatch);
    return static_cast<double>(value);
  }
  // "!", "#" and "@" (any 32-bit whole number lies in the "@" range) are
  // taken without effect, like any byte that is not a suffix.
  if (!within32) {
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  }
  return static_cast<double>(sixteenBitNegative ? value - 65536 : value);
}

// Magnitudes from here on round to infinity in single precision: halfway
// between the largest float and 2^128, where ties go to the even 2^128.
constexpr double SingleOverflow = 0x1.ffffffp127;  // 2^128 - 2^103

}  // namespace

double parseNumberText(std::string_view text, std::size_t window) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = at + text.size();
  while (at != end && isLeadingBlank(*at)) ++at;
  if (static_cast<std::size_t>(end - at) > window) end = at + window;
  if (at == end) return 0.0;
  if (*at == '&') return parseRadix(Bytes{at + 1, end});
  return parseDecimal(Bytes{at, end});
}

float roundToSingle(double value) {
  if (std::fabs(value) >= SingleOverflow) run::raise(Failure::Overflow);
  return static_cast<float>(value);
}

}  // namespace defmorph::valuetext
