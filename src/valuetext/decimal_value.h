// Exact decimal to binary64: the value digits * 10^exponent, correctly rounded
// (to nearest, ties to even), for a significand of at most 19 decimal digits.
#pragma once

#include <cstdint>

namespace defmorph::valuetext {

// Significands have at most this many decimal digits, so they fit in 64 bits.
inline constexpr int DecimalDigitsKept = 19;

// The significant digits of a decimal number as a scan takes them, kept both
// as an integer and as their text, so that the exact fallback need not print
// them again. Leading zeros are never among them.
struct DecimalDigits {
  std::uint64_t value = 0;    // the digits as an integer, below 10^19
  std::int64_t exponent = 0;  // the number is value * 10^exponent
  int count = 0;              // digits at the start of `text`, at most 19
  // The digits, then room for "e", a sign and up to three exponent digits.
  char text[DecimalDigitsKept + 8];
};

// The magnitude of the number rounded to double; +infinity when it rounds to
// infinity (2^1024 - 2^970 and above), zero when it is too small for a
// subnormal. Any exponent is safe: no arithmetic on it overflows. The room
// behind the digits in `text` is used as scratch.
//   {15, -1} -> 1.5     {1, 309} -> inf     {1, -400} -> 0
double decimalToDouble(DecimalDigits& digits);

}  // namespace defmorph::valuetext
