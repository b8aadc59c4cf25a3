// The exact decimal expansion of a double, by slow big-integer arithmetic:
// a reference that shares nothing with the product's number text.
#pragma once

#include <string>

namespace defmorph::testsupport {

// value = (negative ? -1 : 1) x 0.d1d2d3... x 10^(exponent + 1), that is, the
// first digit stands for 10^exponent.
//   0.375   -> {false, "375", -1}
//   -1200   -> {true, "12", 3}
//   2^-1074 -> {false, "49406564584124654...", -324} (751 digits)
//   0, -0   -> {negative, "", 0}
struct ExactDecimal {
  bool negative = false;
  std::string digits;  // significant digits: no leading or trailing zeros
  int exponent = 0;    // power of ten of the first digit
};

// Every digit of a finite `value`, none rounded.
ExactDecimal exactDecimal(double value);

}  // namespace defmorph::testsupport
