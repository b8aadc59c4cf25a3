// Exact decimal to binary64: the value digits * 10^exponent, correctly rounded
// (to nearest, ties to even), for a significand of at most 19 decimal digits.
#pragma once

#include <cstdint>

namespace defmorph::valuetext {

// Significands have at most this many decimal digits, so they fit in 64 bits.
inline constexpr int DecimalDigitsKept = 19;

// The magnitude of digits * 10^exponent rounded to double; +infinity when it
// rounds to infinity (2^1024 - 2^970 and above), zero when it is too small
// for a subnormal. `exponent` may be anything: no arithmetic on it overflows.
//   (15, -1) -> 1.5     (1, 309) -> inf     (1, -400) -> 0
double decimalToDouble(std::uint64_t digits, std::int64_t exponent);

}  // namespace defmorph::valuetext
