// Exact whole numbers of up to 20 x 64 bits, for building the tables of
// powers of five and ten while compiling, and at run time for the rare
// values that the tables leave undecided. Every operation is a plain loop
// over the limbs.
#pragma once

#include <algorithm>
#include <cstdint>

#include "valuetext/whole_numbers.h"

namespace defmorph::valuetext {

struct BigNumber {
  static constexpr int Capacity = 24;  // 10^340 needs 1130 bits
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

  constexpr void multiplyByPowerOfFive(int power) {
    // 5^27 is the largest power of five below 2^64.
    constexpr std::uint64_t FiveToThe27 = 7450580596923828125u;
    for (; power >= 27; power -= 27) multiplyBy(FiveToThe27);
    std::uint64_t rest = 1;
    for (; power > 0; --power) rest *= 5;
    multiplyBy(rest);
  }

  constexpr void shiftLeft(int bits) {
    const int limbs = bits / 64, within = bits % 64;
    if (limbs > 0) {
      for (int i = size - 1; i >= 0; --i) this->limbs[i + limbs] = this->limbs[i];
      for (int i = 0; i < limbs; ++i) this->limbs[i] = 0;
      size += limbs;
    }
    if (within == 0) return;
    std::uint64_t carry = 0;
    for (int i = limbs; i < size; ++i) {
      const std::uint64_t limb = this->limbs[i];
      this->limbs[i] = (limb << within) | carry;
      carry = limb >> (64 - within);
    }
    if (carry != 0) this->limbs[size++] = carry;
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

  // -1, 0 or 1 as a is below, equal to or above b.
  friend constexpr int compare(const BigNumber& a, const BigNumber& b) {
    if (a.size != b.size) return a.size < b.size ? -1 : 1;
    for (int i = a.size - 1; i >= 0; --i)
      if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
    return 0;
  }

  // The top 128 bits, zeros filling in below a shorter number.
  constexpr Wide top128() const {
    const int length = bitLength();
    Wide top = 0;
    for (int i = 0; i < 128; ++i) top = (top << 1) | (bit(length - 1 - i) ? 1 : 0);
    return top;
  }
};

// The sign of a x 5^fiveA x 2^twoA - b x 5^fiveB x 2^twoB, exactly, for a
// and b above 0, powers of five from 0 up and each side within Capacity
// limbs once scaled: a double, or a decimal number of up to 19 digits, set
// against a halfway point or a digit boundary takes at most 900 bits.
//   compareScaled(1, 1, 1, 10, 0, 0) -> 0       (10 against 10)
//   compareScaled(3, 0, -1, 1, 0, 0) -> 1       (1.5 against 1)
constexpr int compareScaled(std::uint64_t a, int fiveA, int twoA, std::uint64_t b, int fiveB,
                            int twoB) {
  BigNumber x, y;
  x.limbs[0] = a;
  y.limbs[0] = b;
  x.multiplyByPowerOfFive(fiveA);
  y.multiplyByPowerOfFive(fiveB);
  const int common = std::min(twoA, twoB);
  x.shiftLeft(twoA - common);
  y.shiftLeft(twoB - common);
  return compare(x, y);
}

static_assert(compareScaled(1, 1, 1, 10, 0, 0) == 0);
static_assert(compareScaled(3, 0, -1, 1, 0, 0) == 1);
static_assert(compareScaled(1, 0, -1074, 1, 0, -1075) == 1);
static_assert(compareScaled(7, 27, 0, 7450580596923828125u, 0, 0) == 1);

}  // namespace defmorph::valuetext
