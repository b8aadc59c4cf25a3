// Exact whole numbers of up to 20 x 64 bits, for building the tables of
// powers of five and ten while compiling. Not for run time: every operation
// is a plain loop over the limbs.
#pragma once

#include <cstdint>

#include "valuetext/whole_numbers.h"

namespace defmorph::valuetext {

struct BigNumber {
  static constexpr int Capacity = 20;  // 10^340 needs 1130 bits
  std::uint64_t limbs[Capacity]{};     // least significant first
  int size = 1;

  constexpr void multiplyBy(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const Wide product = Wide{limbs[i]} * factor + carry;
      limbs[i] = static_cast<std::uint64_t>(product);
      carry = static_cast<std::uint64_t>(product >> 64);
    }
    if (carry != 0) limbs[size++] = carry;
  }

  // Rounds down, so that repeated division gives floor(x / divisor^n).
  constexpr void divideBy(std::uint64_t divisor) {
    Wide remainder = 0;
    for (int i = size - 1; i >= 0; --i) {
      const Wide current = (remainder << 64) | limbs[i];
      limbs[i] = static_cast<std::uint64_t>(current / divisor);
      remainder = current % divisor;
    }
    while (size > 1 && limbs[size - 1] == 0) --size;
  }

  constexpr int bitLength() const {
    int bits = 64;
    while (bits > 0 && (limbs[size - 1] >> (bits - 1)) == 0) --bits;
    return (size - 1) * 64 + bits;
  }

  // Bits outside the number, below 0 among them, count as zeros.
  constexpr bool bit(int index) const {
    return index >= 0 && index < size * 64 && ((limbs[index / 64] >> (index % 64)) & 1) != 0;
  }

  // The top 128 bits, zeros filling in below a shorter number.
  constexpr Wide top128() const {
    const int length = bitLength();
    Wide top = 0;
    for (int i = 0; i < 128; ++i) top = (top << 1) | (bit(length - 1 - i) ? 1 : 0);
    return top;
  }
};

}  // namespace defmorph::valuetext
