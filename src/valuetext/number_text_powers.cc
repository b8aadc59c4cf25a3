#include "valuetext/number_text_powers.h"

namespace defmorph::valuetext {
namespace {

__extension__ typedef unsigned __int128 Wide;

// An exact whole number of up to 20 x 64 bits, for building the table while
// compiling: 10^340 needs 1130 bits.
struct BigNumber {
  static constexpr int Capacity = 20;
  std::uint64_t limbs[Capacity]{};  // least significant first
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

  constexpr int bitLength() const {
    int bits = 64;
    while (bits > 0 && (limbs[size - 1] >> (bits - 1)) == 0) --bits;
    return (size - 1) * 64 + bits;
  }

  constexpr bool bit(int index) const {
    return index >= 0 && index < size * 64 &&
           ((limbs[index / 64] >> (index % 64)) & 1) != 0;
  }

  constexpr void divideBy(std::uint64_t divisor) {
    Wide remainder = 0;
    for (int i = size - 1; i >= 0; --i) {
      const Wide current = (remainder << 64) | limbs[i];
      limbs[i] = static_cast<std::uint64_t>(current / divisor);
      remainder = current % divisor;
    }
    while (size > 1 && limbs[size - 1] == 0) --size;
  }
};

// The top 128 bits of `number`, zeros filling in below a shorter one.
constexpr Wide topBits(const BigNumber& number) {
  const int length = number.bitLength();
  Wide top = 0;
  for (int i = 0; i < 128; ++i) {
    top = (top << 1) | (number.bit(length - 1 - i) ? 1 : 0);
  }
  return top;
}

constexpr DecimalPower power(Wide significand, int shift) {
  return {static_cast<std::uint64_t>(significand >> 64),
          static_cast<std::uint64_t>(significand), shift};
}

constexpr std::size_t indexOf(int q) {
  return static_cast<std::size_t>(q - MinDecimalPower);
}

// 2^Start / 5^291 still has more than 128 bits.
constexpr int Start = 832;

constexpr auto buildTable() {
  std::array<DecimalPower, MaxDecimalPower - MinDecimalPower + 1> table{};
  // q <= 0: 10^-q is whole; its leading 128 bits.
  BigNumber whole;
  whole.limbs[0] = 1;
  for (int q = 0; q >= MinDecimalPower; --q) {
    table[indexOf(q)] = power(topBits(whole), 128 - whole.bitLength());
    whole.multiplyBy(10);
  }
  // q > 0: 10^-q = 2^-q / 5^q. Dividing floor(2^Start / 5^(q - 1)) by five
  // gives floor(2^Start / 5^q) exactly, and so do its leading bits.
  BigNumber quotient;
  quotient.limbs[Start / 64] = std::uint64_t{1} << (Start % 64);
  quotient.size = Start / 64 + 1;
  for (int q = 1; q <= MaxDecimalPower; ++q) {
    quotient.divideBy(5);
    table[indexOf(q)] =
        power(topBits(quotient), Start - quotient.bitLength() + 128 + q);
  }
  return table;
}

}  // namespace

constexpr std::array<DecimalPower, MaxDecimalPower - MinDecimalPower + 1>
    DecimalPowers = buildTable();

}  // namespace defmorph::valuetext
