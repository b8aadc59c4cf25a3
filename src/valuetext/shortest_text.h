// A number as the shortest decimal text that reads back to it: for people
// to read a value exactly, unlike the target's own number text, which
// rounds to the digits its format keeps.
#pragma once

#include <string>

namespace defmorph::valuetext {

// The fewest significant digits that the program, reading them as a number
// item of the same precision, turns into `value` again: 1 to 9 for single
// precision, 1 to 17 for double. Fixed form from 10^-5 up to the largest
// power of ten below 10^9 (10^17 for double), else one digit before the point
// and an exponent of at least two digits. `value` is finite.
//   150.f -> "150"    0.1f -> "0.1"    -99.5f -> "-99.5"    -0.f -> "-0"
//   1e9f -> "1E+09"   1e-7f -> "1E-07"   3.40282347e38f -> "3.4028235E+38"
//   123456792.f -> "123456790"   0.1 -> "0.1"   1.0 / 3 -> "0.3333333333333333"
std::string shortestText(float value);
std::string shortestText(double value);

}  // namespace defmorph::valuetext
