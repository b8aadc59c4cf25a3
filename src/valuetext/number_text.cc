// Whole numbers within the precision are written straight from an integer.
// Other values get their 16 leading digits from one 64 x 128-bit product
// with a table power of ten (number_text_powers.h), exact unless the product
// lands too near a digit boundary, where one comparison in whole numbers of
// the value with that boundary settles the last digit. Then all is integer
// work: the second rounding, the trailing zeros, and the digits written two
// at a time.
#include "valuetext/number_text.h"

#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "valuetext/big_number.h"
#include "valuetext/decimal_value.h"
#include "valuetext/number_text_powers.h"
#include "valuetext/whole_numbers.h"

namespace defmorph::valuetext {
namespace {

// The digits kept before the format's own rounding. Taking these first and
// rounding them again to the format's precision is how the target has always
// been written, so a value is rounded twice on purpose.
constexpr int LeadingDigits = 16;

// The value's leading digits, rounded once: 10^15 <= digits < 10^16, and
// `first` the power of ten of the leading digit.
struct Leading {
  std::uint64_t digits;
  int first;
};

// The 17 leading digits, cut exactly, rounded half up on the 17th.
Leading roundSeventeen(std::uint64_t seventeen, int first) {
  const std::uint64_t digits = seventeen / 10 + (seventeen % 10 >= 5 ? 1 : 0);
  if (digits == PowersOfTen[LeadingDigits]) return {PowersOfTen[LeadingDigits - 1], first + 1};
  return {digits, first};
}

// The 17 leading digits of mantissa x 2^exponent (top bit of the mantissa
// set) from its product with the truncated 10^-q of the table. That product
// falls short of the exact value by less than one mantissa in the bits below
// the cut, so the digits it gives are exact unless those bits lie that close
// to a carry; then they may be one short, and the exact value set against
// the next digit boundary tells. Only values that are, or nearly are, whole
// multiples of 10^q get there: magnitudes from 10^17 up with few digits, and
// others with odds of about 2^-60.
Leading cutByTable(std::uint64_t mantissa, int exponent) {
  // floor(log10) of 2^(exponent + 63), the magnitude's power of two; the
  // magnitude's own is that or one more.
  const int estimate = ((exponent + 63) * 78913) >> 18;
  const int q = estimate - LeadingDigits;  // 17 or 18 digits before the point
  const DecimalPower& power = decimalPower(q);
  const Wide low = Wide{mantissa} * power.low;
  const Wide high = Wide{mantissa} * power.high;
  const Wide middle = (low >> 64) + static_cast<std::uint64_t>(high);
  const std::uint64_t top =
      static_cast<std::uint64_t>(high >> 64) + static_cast<std::uint64_t>(middle >> 64);
  const std::uint64_t rest1 = static_cast<std::uint64_t>(middle);
  const auto rest0 = static_cast<std::uint64_t>(low);
  // The product is top:rest1:rest0; the digits are its bits from `cut` up,
  // 3 to 10 bits into the top word.
  const int cut = power.shift - exponent - 128;
  const std::uint64_t below = top & ((std::uint64_t{1} << cut) - 1);
  std::uint64_t digits = top >> cut;  // 17 or 18 of them
  if (below == (std::uint64_t{1} << cut) - 1 && rest1 == ~std::uint64_t{0} &&
      rest0 + mantissa < rest0) [[unlikely]] {
    // Whether (digits + 1) x 10^q is still within the value.
    const std::uint64_t next = digits + 1;
    const int side = q >= 0 ? compareScaled(next, q, q, mantissa, 0, exponent)
                            : compareScaled(next, 0, 0, mantissa, -q, exponent - q);
    if (side <= 0) digits = next;
  }
  return digits >= PowersOfTen[LeadingDigits + 1] ? roundSeventeen(digits / 10, estimate + 1)
                                                  : roundSeventeen(digits, estimate);
}

Leading leadingDigits(double magnitude) {
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  const int shift = std::countl_zero(mantissa);  // mantissa != 0
  return cutByTable(mantissa << shift, exponent - shift);
}

constexpr auto DigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the `count` digits of `value` (leading zeros where it has fewer)
// ending at `end`, two at a time from the right.
void writeDigitsBefore(char* end, std::uint64_t value, int count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, &DigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (count == 1) end[-1] = static_cast<char>('0' + value);
}

// Writes `count` digits of `value`, with a point after the first `point`
// of them when 0 < point < count.
char* writeDigits(char* out, std::uint64_t value, int count, int point) {
  if (point <= 0 || point >= count) {
    writeDigitsBefore(out + count, value, count);
    return out + count;
  }
  // All digits one place to the right, then the first ones back over it.
  char* end = out + count + 1;
  writeDigitsBefore(end, value, count);
  for (int i = 0; i < point; ++i) out[i] = out[i + 1];
  out[point] = '.';
  return end;
}

// `digits` rounded to `precision` digits, half up; constant divisors for the
// two formats in use let the compiler multiply instead of divide.
std::uint64_t roundDigits(std::uint64_t digits, int precision) {
  switch (precision) {
    case SingleFormat.digits:
      return (digits + PowersOfTen[LeadingDigits - 7] / 2) / PowersOfTen[LeadingDigits - 7];
    case DoubleFormat.digits:
      return (digits + PowersOfTen[LeadingDigits - 15] / 2) / PowersOfTen[LeadingDigits - 15];
    default: {
      const std::uint64_t unit = PowersOfTen[LeadingDigits - precision];
      return (digits + unit / 2) / unit;
    }
  }
}

// Drops the trailing zeros of `digits` (not 0, at most 15 zeros), lowering
// `count` to match: by eight, four, two and one, with constant divisors.
template <int Step>
void dropZeros(std::uint64_t& digits, int& count) {
  constexpr std::uint64_t unit = PowersOfTen[Step];
  if (digits % unit == 0) {
    digits /= unit;
    count -= Step;
  }
}

std::uint64_t dropTrailingZeros(std::uint64_t digits, int& count) {
  dropZeros<8>(digits, count);
  dropZeros<4>(digits, count);
  dropZeros<2>(digits, count);
  dropZeros<1>(digits, count);
  return digits;
}

char* writeZeros(char* out, int count) {
  for (; count > 0; --count) *out++ = '0';
  return out;
}

// Any magnitude that is not a whole number within the precision.
__attribute__((noinline)) char* writeLeading(char* out, double value, NumberFormat format) {
  const int precision = format.digits;
  const Leading leading = leadingDigits(value);

  // Round to the precision, half away from zero; nines carry into one more
  // decade. Then drop the trailing zeros.
  std::uint64_t digits = roundDigits(leading.digits, precision);
  int first = leading.first;  // power of ten of the first digit
  int count = precision;
  if (digits == PowersOfTen[precision]) {
    digits = 1;
    count = 1;
    ++first;
  } else {
    digits = dropTrailingZeros(digits, count);
  }

  // Fixed form while all digits lie within `precision` places either side
  // of the point; `last` is the power of ten of the last digit.
  const int last = first - count + 1;
  if (first < precision && last >= -precision) {
    const int before = first + 1;  // digits before the point
    if (before <= 0) {
      *out++ = '.';
      out = writeZeros(out, -before);
      out = writeDigits(out, digits, count, 0);
    } else {
      out = writeDigits(out, digits, count, before);
      out = writeZeros(out, before - count);
    }
  } else {
    out = writeDigits(out, digits, count, 1);
    *out++ = format.exponentLetter;
    *out++ = first < 0 ? '-' : '+';
    const int power = first < 0 ? -first : first;
    out = writeDigits(out, static_cast<std::uint64_t>(power), power < 100 ? 2 : 3, 0);
  }
  return out;
}

}  // namespace

char* NumberText::write(char* out, double value, NumberFormat format) {
  assert(std::isfinite(value));
  assert(format.digits >= 1 && format.digits < LeadingDigits);
  if (value == 0) {  // also negative zero
    *out = '0';
    return out + 1;
  }
  if (value < 0) {
    *out++ = '-';
    value = -value;
  }
  const int precision = format.digits;

  // Whole numbers that fit the precision are their own digits: the most
  // common numbers by far, written here from the right. Both precisions
  // keep them below 2^53.
  static_assert(DoubleFormat.digits < LeadingDigits &&
                PowersOfTen[LeadingDigits - 1] < (1LL << 53));
  if (value < ExactPowersOfTen[precision]) {
    const auto signedWhole = static_cast<std::int64_t>(value);
    if (static_cast<double>(signedWhole) == value) {
      auto whole = static_cast<std::uint64_t>(signedWhole);
      if (whole < 10) {
        *out = static_cast<char>('0' + whole);
        return out + 1;
      }
      if (whole < 100) {
        std::memcpy(out, &DigitPairs[2 * whole], 2);
        return out + 2;
      }
      int count = 3;
      while (count < precision && whole >= PowersOfTen[count]) ++count;
      char* const end = out + count;
      for (char* at = end; at != out; whole /= 10) *--at = static_cast<char>('0' + whole % 10);
      return end;
    }
  }
  return writeLeading(out, value, format);
}

}  // namespace defmorph::valuetext
