#include "valuetext/number_text_powers.h"

#include <gtest/gtest.h>

namespace defmorph::valuetext {
namespace {

TEST(NumberTextPowers, ExactAndTruncatedEntries) {
  struct Case {
    int q;
    std::uint64_t high;
    std::uint64_t low;
    int shift;
  };
  const Case cases[] = {
      {0, std::uint64_t{1} << 63, 0, 127},
      {-1, std::uint64_t{10} << 60, 0, 124},
      {-16, 10'000'000'000'000'000u << 10, 0, 74},       // 10^16 x 2^74
      {1, 0xCCCCCCCCCCCCCCCC, 0xCCCCCCCCCCCCCCCC, 131},  // floor(2^131 / 10)
  };
  for (const Case& c : cases) {
    const DecimalPower& power = decimalPower(c.q);
    EXPECT_EQ(power.high, c.high) << c.q;
    EXPECT_EQ(power.low, c.low) << c.q;
    EXPECT_EQ(power.shift, c.shift) << c.q;
  }
}

// Each entry is normalised, and ten times smaller than the one before:
// 3 or 4 more bits of shift.
TEST(NumberTextPowers, EveryEntryNormalised) {
  for (int q = MinDecimalPower; q <= MaxDecimalPower; ++q) {
    EXPECT_GE(decimalPower(q).high, std::uint64_t{1} << 63) << q;
    if (q > MinDecimalPower) {
      const int step = decimalPower(q).shift - decimalPower(q - 1).shift;
      EXPECT_TRUE(step == 3 || step == 4) << q;
    }
  }
}

}  // namespace
}  // namespace defmorph::valuetext
