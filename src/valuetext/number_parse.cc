// One pass over the bytes of the window. The decimal form gathers at most 19
// significant digits into an integer and a power of ten, judges the type
// suffix on those, and only then converts exactly (decimal_value.h). Digits
// written the way most numbers are, with no ignored byte among them and at
// most 19 after the leading zeros, are taken eight at a time; any other text
// is taken again byte by byte. The radix form builds a 32-bit whole number.
#include "valuetext/number_parse.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "failure/run_failure.h"
#include "valuetext/decimal_value.h"

namespace defmorph::valuetext {
namespace {

using failure::Failure;

// What a byte can be within the decimal form.
enum class DecimalByte : std::uint8_t {
  Other,     // digits, signs, the point and every byte that ends the number
  Ignored,   // space, tab, LF, CR: skipped wherever they stand
  Exponent,  // E, D, e, d
};

constexpr std::array<DecimalByte, 256> DecimalBytes = [] {
  std::array<DecimalByte, 256> table{};
  for (const unsigned char c : {' ', '\t', '\n', '\r'}) table[c] = DecimalByte::Ignored;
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
constexpr bool isLeadingBlank(unsigned char c) {
  constexpr std::uint64_t Blanks = 1ULL << ' ' | 1ULL << '\t' | 1ULL << '\n';
  return c <= ' ' && ((Blanks >> c) & 1) != 0;
}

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
  DecimalDigits digits;             // at most 19 significant ones
  std::int64_t fractionDigits = 0;  // digits written after the point, zeros counted
  bool negative = false;
  bool hasPoint = false;
  bool hasExponent = false;  // an exponent letter was taken, digits or not
};

bool isDigit(unsigned char c) { return static_cast<unsigned>(c - '0') < 10; }
bool isIgnored(unsigned char c) { return DecimalBytes[c] == DecimalByte::Ignored; }

void skipIgnored(Bytes& bytes) {
  while (!bytes.done() && isIgnored(bytes.peek())) ++bytes.at;
}

// Eight bytes as one word, the first byte lowest whatever the host's order.
std::uint64_t loadEight(const unsigned char* at) {
  std::uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, at, sizeof word);
  } else {
    for (int i = 7; i >= 0; --i) word = (word << 8) | at[i];
  }
  return word;
}

// Whether all eight bytes are digits: each high nibble 3, and none of the
// low ones past 9 (adding 6 would carry into the high nibble).
constexpr bool eightDigits(std::uint64_t word) {
  constexpr std::uint64_t High = 0xF0F0F0F0F0F0F0F0;
  return ((word & High) | (((word + 0x0606060606060606) & High) >> 4)) == 0x3333333333333333;
}

// The value of eight digits, first digit lowest: pairs, then fours, then
// the eight, each step one multiplication across the lanes.
constexpr std::uint32_t valueOfEight(std::uint64_t word) {
  word -= 0x3030303030303030;
  word = word * 10 + (word >> 8);  // two-digit values in the even bytes
  constexpr std::uint64_t Pairs = 0x000000FF000000FF;
  word = ((word & Pairs) * (100 + (1000000ULL << 32)) +
          ((word >> 16) & Pairs) * (1 + (10000ULL << 32))) >>
         32;
  return static_cast<std::uint32_t>(word);
}

static_assert(valueOfEight(0x3837363534333231) == 12345678);

// A run of digits taken: where it ended, and the significand so far.
struct DigitRun {
  const unsigned char* end;
  std::uint64_t value;
};

// Takes a run of digits into `value`, with `Wide` eight at a time while
// eight are there. Leading zeros leave `value` at 0; more than 19 digits
// after them leave it wrapped and of no use.
template <bool Wide>
DigitRun takeDigits(const unsigned char* at, const unsigned char* end, std::uint64_t value) {
  while (Wide && end - at >= 8) {
    const std::uint64_t word = loadEight(at);
    if (!eightDigits(word)) break;
    value = value * 100'000'000 + valueOfEight(word);
    at += 8;
  }
  for (; at != end && isDigit(*at); ++at) value = value * 10 + (*at - '0');
  return {at, value};
}

// Digits and point as most numbers are written: with no ignored byte among
// them and at most 19 digits after the leading zeros. Gives false, having
// changed nothing, for any other text.
bool scanPlain(const unsigned char*& from, const unsigned char* end, DecimalNumber& number) {
  // Whole parts are mostly short, fractions long.
  DigitRun run = takeDigits<false>(from, end, 0);
  const unsigned char* at = run.end;
  const std::int64_t wholeDigits = at - from;
  const unsigned char* point = nullptr;
  std::int64_t fractionDigits = 0;
  if (at != end && *at == '.') {
    point = at++;
    run = takeDigits<true>(at, end, run.value);
    fractionDigits = run.end - at;
    at = run.end;
  }
  if (at != end && isIgnored(*at)) return false;
  if (wholeDigits + fractionDigits > DecimalDigitsKept) {
    // Rare: many digits, or leading zeros such as in 0.000000000000000000012.
    const unsigned char* first = from;
    while (first != at && (*first == '0' || first == point)) ++first;
    const std::int64_t significant = (at - first) - (point != nullptr && point >= first ? 1 : 0);
    if (significant > DecimalDigitsKept) return false;
  }
  number.digits.value = run.value;
  number.digits.exponent = -fractionDigits;
  number.fractionDigits = fractionDigits;
  number.hasPoint = point != nullptr;
  from = at;
  return true;
}

// Digits and point in full generality: ignored bytes anywhere among them,
// and digits past the 19th significant one, which before the point count as
// zeros in their places and after it are dropped.
void scanCareful(const unsigned char*& from, const unsigned char* end, DecimalNumber& number) {
  const unsigned char* at = from;
  std::uint64_t value = 0;
  int count = 0;
  std::int64_t exponent = 0;

  // Leading zeros are no significant digits and leave the exponent alone.
  while (at != end && (*at == '0' || isIgnored(*at))) ++at;
  for (; at != end; ++at) {
    if (isDigit(*at)) {
      if (count < DecimalDigitsKept) {
        value = value * 10 + (*at - '0');
        ++count;
      } else {
        ++exponent;
      }
    } else if (!isIgnored(*at)) {
      break;
    }
  }

  if (at != end && *at == '.') {
    number.hasPoint = true;
    ++at;
    if (count == 0) {
      for (; at != end && (*at == '0' || isIgnored(*at)); ++at) {
        if (*at == '0') {
          ++number.fractionDigits;
          --exponent;
        }
      }
    }
    for (; at != end; ++at) {
      if (isDigit(*at)) {
        ++number.fractionDigits;
        if (count < DecimalDigitsKept) {
          value = value * 10 + (*at - '0');
          ++count;
          --exponent;
        }
      } else if (!isIgnored(*at)) {
        break;
      }
    }
  }
  number.digits.value = value;
  number.digits.exponent = exponent;
  from = at;
}

// Sign, digits and point, exponent part, in this order; ignored bytes may
// stand anywhere among them.
DecimalNumber scanDecimal(Bytes& bytes) {
  DecimalNumber number;
  const unsigned char* at = bytes.at;
  const unsigned char* const end = bytes.end;

  while (at != end && isIgnored(*at)) ++at;
  if (at != end && (*at == '+' || *at == '-')) number.negative = *at++ == '-';
  if (!scanPlain(at, end, number)) scanCareful(at, end, number);

  // The exponent part, if any, with ignored bytes passed over anywhere.
  while (at != end && isIgnored(*at)) ++at;
  if (at != end && DecimalBytes[*at] == DecimalByte::Exponent) {
    number.hasExponent = true;
    ++at;
    while (at != end && isIgnored(*at)) ++at;
    bool negativeExponent = false;
    if (at != end && (*at == '+' || *at == '-')) negativeExponent = *at++ == '-';
    std::int64_t written = 0;
    for (; at != end; ++at) {
      if (isDigit(*at)) {
        if (written < ExponentLimit) written = written * 10 + (*at - '0');
      } else if (!isIgnored(*at)) {
        break;
      }
    }
    number.digits.exponent += negativeExponent ? -written : written;
  }

  bytes.at = at;
  return number;
}

// Whether the number is whole and its value lies in [min, max].
bool wholeWithin(const DecimalNumber& number, std::int64_t min, std::int64_t max) {
  if (number.hasPoint || number.hasExponent) return false;
  if (number.digits.value == 0) return true;
  // Without a point only digits past the 19th raise the exponent, and those
  // make the value at least 10^19.
  if (number.digits.exponent != 0) return false;
  const std::uint64_t limit = static_cast<std::uint64_t>(number.negative ? -min : max);
  return number.digits.value <= limit;
}

// "@": no exponent part, at most four digits after the point, and the value
// times 10,000 a 64-bit integer.
bool currencyWithin(const DecimalNumber& number) {
  if (number.hasExponent || number.fractionDigits > CurrencyFractionDigits) return false;
  if (number.digits.value == 0) return true;
  // The point leaves exponent >= -4; scale the digits to units of 1/10,000.
  std::uint64_t scaled = number.digits.value;
  for (std::int64_t shift = number.digits.exponent + CurrencyFractionDigits; shift > 0; --shift) {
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
    case '%':
      taken = wholeWithin(number, Int16Min, Int16Max);
      break;
    case '&':
      taken = wholeWithin(number, Int32Min, Int32Max);
      break;
    case '@':
      taken = currencyWithin(number);
      break;
    default:
      break;
  }
  if (!taken) failure::raise(Failure::TypeMismatch);
}

constexpr std::int64_t MayOverflow = 289;

double parseDecimal(Bytes bytes) {
  DecimalNumber number = scanDecimal(bytes);
  judgeDecimalSuffix(number, bytes);
  const double magnitude = decimalToDouble(number.digits);
  // Below 10^19 x 10^289 nothing reaches infinity: most numbers are done
  // with an integer comparison, not waiting for the conversion.
  if (number.digits.exponent >= MayOverflow && std::isinf(magnitude))
    failure::raise(Failure::Overflow);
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

  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
  const bool within32 = !tooLong && value >= Int32Min && value <= Int32Max;
  // Without "&" the 16-bit pattern 8000-FFFF reads as a negative integer.
  const bool sixteenBitNegative = value >= 32768 && value <= 65535;
  const unsigned char suffix = bytes.done() ? 0 : bytes.peek();

  if (suffix == '%') {
    if (!within32 || value < Int16Min || value > 65535) failure::raise(Failure::TypeMismatch);
  } else if (suffix == '&') {
    if (!within32) failure::raise(Failure::TypeMismatch);
    return static_cast<double>(value);
  }
  // "!", "#" and "@" (any 32-bit whole number lies in the "@" range) are
  // taken without effect, like any byte that is not a suffix.
  if (!within32) {
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  }
  return static_cast<double>(sixteenBitNegative ? value - 65536 : value);
}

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

}  // namespace defmorph::valuetext
