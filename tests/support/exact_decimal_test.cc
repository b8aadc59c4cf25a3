#include "support/exact_decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace defmorph::testsupport {
namespace {

TEST(ExactDecimal, KnownExpansions) {
  struct Case {
    double value;
    bool negative;
    std::string digits;
    int exponent;
  };
  const Case cases[] = {
      {0.0, false, "", 0},
      {-0.0, true, "", 0},
      {0.375, false, "375", -1},
      {-1200.0, true, "12", 3},
      {0.1, false, "1000000000000000055511151231257827021181583404541015625", -1},
      {1e23, false, "99999999999999991611392", 22},
      {std::ldexp(1.0, 100), false, "1267650600228229401496703205376", 30},
      {std::ldexp(1.0, -20), false, "95367431640625", -7},
  };
  for (const Case& c : cases) {
    const ExactDecimal exact = exactDecimal(c.value);
    EXPECT_EQ(exact.negative, c.negative) << c.value;
    EXPECT_EQ(exact.digits, c.digits) << c.value;
    EXPECT_EQ(exact.exponent, c.exponent) << c.value;
  }
}

TEST(ExactDecimal, Extremes) {
  const ExactDecimal largest = exactDecimal(std::numeric_limits<double>::max());
  EXPECT_EQ(largest.exponent, 308);
  EXPECT_EQ(largest.digits.substr(0, 20), "17976931348623157081");
  EXPECT_EQ(largest.digits.size(), 309u);  // a power of two: no trailing zero
  const ExactDecimal smallest = exactDecimal(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(smallest.exponent, -324);
  EXPECT_EQ(smallest.digits.substr(0, 20), "49406564584124654417");
  EXPECT_EQ(smallest.digits.size(), 751u);
}

}  // namespace
}  // namespace defmorph::testsupport
