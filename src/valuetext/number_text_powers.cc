#include "valuetext/number_text_powers.h"

#include "valuetext/big_number.h"

namespace defmorph::valuetext {
namespace {

constexpr DecimalPower power(Wide significand, int shift) {
  return {static_cast<std::uint64_t>(significand >> 64), static_cast<std::uint64_t>(significand),
          shift};
}

constexpr std::size_t indexOf(int q) { return static_cast<std::size_t>(q - MinDecimalPower); }

// 2^Start / 5^291 still has more than 128 bits.
constexpr int Start = 832;

constexpr auto buildTable() {
  std::array<DecimalPower, MaxDecimalPower - MinDecimalPower + 1> table{};
  // q <= 0: 10^-q is whole; its leading 128 bits.
  BigNumber whole;
  whole.limbs[0] = 1;
  for (int q = 0; q >= MinDecimalPower; --q) {
    table[indexOf(q)] = power(whole.top128(), 128 - whole.bitLength());
    whole.multiplyBy(10);
  }
  // q > 0: 10^-q = 2^-q / 5^q. Dividing floor(2^Start / 5^(q - 1)) by five
  // gives floor(2^Start / 5^q) exactly, and so do its leading bits.
  BigNumber quotient;
  quotient.limbs[Start / 64] = std::uint64_t{1} << (Start % 64);
  quotient.size = Start / 64 + 1;
  for (int q = 1; q <= MaxDecimalPower; ++q) {
    quotient.divideBy(5);
    table[indexOf(q)] = power(quotient.top128(), Start - quotient.bitLength() + 128 + q);
  }
  return table;
}

}  // namespace

constexpr std::array<DecimalPower, MaxDecimalPower - MinDecimalPower + 1> DecimalPowers =
    buildTable();

}  // namespace defmorph::valuetext
