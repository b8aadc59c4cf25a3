// Number text to value: the one conversion used for number items and for the
// numeric value of a string.
#pragma once

#include <cmath>
#include <cstddef>
#include <string_view>

#include "failure/run_failure.h"

namespace defmorph::valuetext {

// Window sizes: a number item looks at 255 bytes, a string's numeric value at 128.
inline constexpr std::size_t ItemWindow = 255;
inline constexpr std::size_t StringWindow = 128;

// The double-precision value of the number at the start of `text`, after
// leading blanks, tabs and line feeds; at most `window` bytes after those
// take part. Exact: the decimal value of the digits taken (at most 19
// significant ones), correctly rounded to nearest, ties to even.
//   "  12abc" -> 12      "2.5D1" -> 25     "-" -> -0.0     "abc" -> 0
//   "&HFFFF" -> -1       "&HFFFF&" -> 65535                "&17" -> 15
//   "1.5%" -> Type mismatch              "1E309" -> Overflow
// Raises RunFailure Overflow or TypeMismatch.
// Where the rules leave room:
//   - an exponent letter makes an exponent part even without digits, so
//     "1E%" and "1E&" are Type mismatch while "1E" reads as 1;
//   - a radix number whose digits would carry past 32 bits keeps the value of
//     the digits that fit, passes over the rest of its digits and counts as
//     outside the 32-bit range: "&H123456789" -> 305419896, "&H123456789&" ->
//     Type mismatch;
//   - "@" after a radix number is taken: every 32-bit value satisfies it.
double parseNumberText(std::string_view text, std::size_t window);

// Magnitudes from here on round to infinity in single precision: halfway
// between the largest float and 2^128, where ties go to the even 2^128.
inline constexpr double SingleOverflow = 0x1.ffffffp127;  // 2^128 - 2^103

// `value` rounded to single precision, to nearest with ties to even.
// Magnitudes that round to infinity (2^128 - 2^103 and above) raise Overflow;
// tiny magnitudes go to zero keeping their sign.
inline float roundToSingle(double value) {
  if (std::fabs(value) >= SingleOverflow) failure::raise(failure::Failure::Overflow);
  return static_cast<float>(value);
}

}  // namespace defmorph::valuetext
