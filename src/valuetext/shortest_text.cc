// For each count of digits from one up, the value correctly rounded to that
// many (std::to_chars, exact) is the candidate nearest to it; the first that
// reads back is the answer. Where the value is a power of two its neighbour
// below lies twice as near, so a candidate just below that misses may have
// one just above that reads back: that one is tried too.
#include "valuetext/shortest_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "valuetext/decimal_value.h"
#include "valuetext/number_parse.h"

namespace defmorph::valuetext {
namespace {

// From here up a decimal read as a single-precision item overflows.
constexpr double SingleOverflow = 0x1.ffffffp+127;

template <class Number>
struct Precision;

template <>
struct Precision<float> {
  static constexpr int MostDigits = 9;
  // As a single-precision item reads it: correctly rounded to double, then
  // to single precision.
  static bool readsBack(float value, DecimalDigits digits) {
    const double read = decimalToDouble(digits);
    return read < SingleOverflow && roundToSingle(read) == value;
  }
};

template <>
struct Precision<double> {
  static constexpr int MostDigits = 17;
  static bool readsBack(double value, DecimalDigits digits) {
    return decimalToDouble(digits) == value;
  }
};

// `magnitude` correctly rounded to `count` significant digits; `leading` is
// the power of ten of the first of them.
DecimalDigits roundedTo(double magnitude, int count, int& leading) {
  char text[32];
  const char* const end =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, count - 1)
          .ptr;
  DecimalDigits digits;
  const char* at = text;
  for (; at != end && *at != 'e'; ++at) {
    if (*at != '.') digits.value = digits.value * 10 + static_cast<std::uint64_t>(*at - '0');
  }
  // After the 'e': a sign, then the digits of the exponent.
  const char* power = at + 1;
  if (power != end && *power == '+') ++power;
  std::from_chars(power, end, leading);
  digits.exponent = leading - (count - 1);
  return digits;
}

// Drops trailing zeros: {1500, -1} -> {15, 1}.
DecimalDigits trimmed(DecimalDigits digits) {
  while (digits.value != 0 && digits.value % 10 == 0) {
    digits.value /= 10;
    ++digits.exponent;
  }
  return digits;
}

template <class Number>
DecimalDigits shortestDigits(Number magnitude) {
  using P = Precision<Number>;
  int binaryExponent = 0;
  const bool powerOfTwo = std::frexp(magnitude, &binaryExponent) == 0.5;
  DecimalDigits digits;
  for (int count = 1; count <= P::MostDigits; ++count) {
    int leading = 0;
    digits = roundedTo(magnitude, count, leading);
    if (P::readsBack(magnitude, digits)) return trimmed(digits);
    if (powerOfTwo && decimalToDouble(digits) < magnitude) {
      const DecimalDigits above{digits.value + 1, digits.exponent};
      if (P::readsBack(magnitude, above)) return trimmed(above);
    }
  }
  return trimmed(digits);
}

std::string layOut(bool negative, DecimalDigits digits, int mostDigits) {
  std::string text = negative ? "-" : "";
  if (digits.value == 0) return text + "0";
  const std::string figures = std::to_string(digits.value);
  const int count = static_cast<int>(figures.size());
  const int leading = static_cast<int>(digits.exponent) + count - 1;
  if (leading >= -5 && leading < mostDigits) {
    if (leading < 0) return text + "0." + std::string(-leading - 1, '0') + figures;
    if (count <= leading + 1) return text + figures + std::string(leading + 1 - count, '0');
    return text + figures.substr(0, leading + 1) + "." + figures.substr(leading + 1);
  }
  text += figures[0];
  if (count > 1) text += "." + figures.substr(1);
  const std::string power = std::to_string(std::abs(leading));
  return text + (leading < 0 ? "E-" : "E+") + (power.size() < 2 ? "0" : "") + power;
}

template <class Number>
std::string shortestOf(Number value) {
  const Number magnitude = std::fabs(value);
  const DecimalDigits digits = magnitude == 0 ? DecimalDigits{} : shortestDigits(magnitude);
  return layOut(std::signbit(value), digits, Precision<Number>::MostDigits);
}

}  // namespace

std::string shortestText(float value) { return shortestOf(value); }
std::string shortestText(double value) { return shortestOf(value); }

}  // namespace defmorph::valuetext
