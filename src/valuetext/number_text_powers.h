// Powers of ten as 128-bit binary fractions, for cutting a double's exact
// value to its leading decimal digits with two multiplications.
#pragma once

#include <array>
#include <cstdint>

namespace defmorph::valuetext {

// 10^-q ~ (high x 2^64 + low) / 2^shift, the 128-bit significand truncated
// (never above the true value) and normalised: its top bit is set.
//   q = -16: 10^16 x 2^74 exactly, shift 74
//   q = 1:   floor(2^131 / 10), shift 131
struct DecimalPower {
  std::uint64_t high;
  std::uint64_t low;
  int shift;
};

// Every q needed to bring a finite double to 17 or 18 digits before the
// point: from 10^-340 below the smallest subnormal to 10^291 below the
// largest value.
inline constexpr int MinDecimalPower = -340;
inline constexpr int MaxDecimalPower = 291;

extern const std::array<DecimalPower, MaxDecimalPower - MinDecimalPower + 1> DecimalPowers;

inline const DecimalPower& decimalPower(int q) {
  return DecimalPowers[static_cast<std::size_t>(q - MinDecimalPower)];
}

}  // namespace defmorph::valuetext
