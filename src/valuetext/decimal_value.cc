// Two routes, both exact. When the significand and the power of ten are both
// exact doubles, one IEEE multiplication or division rounds correctly by
// itself. Every other value goes through std::from_chars, which rounds
// correctly, fed a short normalised text "<digits>e<exponent>" built on the
// stack.
#include "valuetext/decimal_value.h"

#include <charconv>
#include <iterator>
#include <limits>
#include <system_error>

namespace defmorph::valuetext {
namespace {

// 10^0 .. 10^22: every one of them is an exact double (5^22 < 2^53).
constexpr double ExactPowers[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
constexpr std::int64_t MaxExactPower = 22;

// Integers up to 2^53 are exact doubles.
constexpr std::uint64_t MaxExactInteger = std::uint64_t{1} << 53;

// Exact integer powers, to move part of a large exponent into the significand.
constexpr std::uint64_t IntegerPowers[] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
};

// Beyond these the result is decided without looking closer: a significand of
// at least 1 times 10^310 is past the largest double, and one below 10^19
// times 10^-344 is below half the smallest subnormal.
constexpr std::int64_t SurelyInfinite = 310;
constexpr std::int64_t SurelyZero = -344;

double fromText(DecimalDigits& digits) {
  // The exponent goes right behind the digits: at most 19 + 5 bytes in all.
  char* const text = digits.text;
  char* end = text + digits.count;
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof digits.text, digits.exponent).ptr;

  double value = 0;
  const std::from_chars_result result = std::from_chars(text, end, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Reported both for overflow and for underflow, value left untouched.
    // The significand lies in [1, 10^19), so the exponent's sign tells which.
    return digits.exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return value;
}

}  // namespace

double decimalToDouble(DecimalDigits& number) {
  const std::uint64_t digits = number.value;
  const std::int64_t exponent = number.exponent;
  if (digits == 0) return 0.0;
  if (exponent >= SurelyInfinite) return std::numeric_limits<double>::infinity();
  if (exponent <= SurelyZero) return 0.0;

  if (digits <= MaxExactInteger) {
    if (exponent >= 0 && exponent <= MaxExactPower) {
      return static_cast<double>(digits) * ExactPowers[exponent];
    }
    if (exponent < 0 && exponent >= -MaxExactPower) {
      return static_cast<double>(digits) / ExactPowers[-exponent];
    }
    // "1e30": the part of the exponent beyond 22 may fit into the significand
    // and leave it exact.
    const std::int64_t shift = exponent - MaxExactPower;
    if (shift > 0 && shift < static_cast<std::int64_t>(std::size(IntegerPowers)) &&
        digits <= MaxExactInteger / IntegerPowers[shift]) {
      return static_cast<double>(digits * IntegerPowers[shift]) * ExactPowers[MaxExactPower];
    }
  }
  return fromText(number);
}

}  // namespace defmorph::valuetext
