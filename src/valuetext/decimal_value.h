// Exact decimal to binary64: the value digits * 10^exponent, correctly rounded
// (to nearest, ties to even), for a significand of at most 19 decimal digits.
#pragma once

#include <cstdint>

namespace defmorph::valuetext {

// Significands have at most this many decimal digits, so they fit in 64 bits.
inline constexpr int DecimalDigitsKept = 19;

// The significant digits of a decimal number as a scan takes them. Leading
// zeros are never among them.
struct DecimalDigits {
  std::uint64_t value = 0;    // the digits as an integer, below 10^19
  std::int64_t exponent = 0;  // the number is value * 10^exponent
};

// The magnitude of the number rounded to double; +infinity when it rounds to
// infinity (2^1024 - 2^970 and above), zero when it is too small for a
// subnormal. Any exponent is safe: no arithmetic on it overflows.
//   {15, -1} -> 1.5     {1, 309} -> inf     {1, -400} -> 0
inline double decimalToDouble(DecimalDigits digits);

// Every case that decimalToDouble does not settle in line.
double decimalToDoubleByTable(DecimalDigits digits);

// 10^0 .. 10^22: every one of them is an exact double (5^22 < 2^53).
inline constexpr double ExactPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
inline constexpr std::int64_t MaxExactPowerOfTen = 22;
// Integers up to 2^53 are exact doubles.
inline constexpr std::uint64_t MaxExactInteger = std::uint64_t{1} << 53;

// Most numbers in configuration files have few digits and a small exponent:
// then significand and power of ten are both exact doubles, and one IEEE
// multiplication or division rounds correctly by itself. Zero is among them.
inline double decimalToDouble(DecimalDigits digits) {
  const std::int64_t exponent = digits.exponent;
  if (digits.value <= MaxExactInteger &&
      static_cast<std::uint64_t>(exponent + MaxExactPowerOfTen) <= 2 * MaxExactPowerOfTen) {
    const auto significand = static_cast<double>(digits.value);
    return exponent >= 0 ? significand * ExactPowersOfTen[exponent]
                         : significand / ExactPowersOfTen[-exponent];
  }
  return decimalToDoubleByTable(digits);
}

}  // namespace defmorph::valuetext
