#include "valuetext/number_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/exact_decimal.h"

namespace defmorph::valuetext {
namespace {

struct Case {
  double value;
  std::string_view text;
};

std::string bitsOf(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.17g)", value, value);
  return text;
}

void expectTexts(const std::vector<Case>& cases, NumberFormat format) {
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText(c.value, format).view(), c.text) << bitsOf(c.value);
  }
}

// Single-precision items: every value is a float, widened.
TEST(NumberTextSingle, WorkedExamples) {
  expectTexts({{0.0f, "0"},
               {1.0f, "1"},
               {-1.0f, "-1"},
               {0.5f, ".5"},
               {-0.5f, "-.5"},
               {99.0f, "99"},
               {32767.0f, "32767"},
               {1200.0f, "1200"},
               {123456.7f, "123456.7"},
               {1234567.5f, "1234568"},
               {9999999.0f, "9999999"},
               {1e7f, "1E+07"},
               {12345678.0f, "1.234568E+07"},
               {1.0f / 3.0f, ".3333333"},
               {2.0f / 3.0f, ".6666667"},
               {0.0015f, ".0015"},
               {0.01234567f, "1.234567E-02"},
               {1e-5f, ".00001"},
               {1e-7f, ".0000001"},
               {1.5e-7f, "1.5E-07"},
               {1e-8f, "1E-08"},
               {3.4e38f, "3.4E+38"}},
              SingleFormat);
}

TEST(NumberTextSingle, SignsTiesAndCarries) {
  expectTexts({{-0.0f, "0"},
               {1234567.5f, "1234568"},  // ties go away from zero
               {-1234567.5f, "-1234568"},
               {1234566.5f, "1234567"},  // not to even
               {0.1f, ".1"},             // 0.100000001490116...
               {9999999.5f, "1E+07"},    // the float is 10^7 itself
               {1e-4f, ".0001"},         // 9999999|747...: carries
               {-1e-4f, "-.0001"},
               {0.99999994f, ".9999999"},  // 9999999|403...: does not
               {99999.9921875f, "99999.99"},
               {9.9999994e-11f, "9.999999E-11"},
               {1e-10f, "1E-10"}},
              SingleFormat);
}

TEST(NumberTextSingle, FormBoundaries) {
  expectTexts(
      {// No digit before the point (k <= 0), last digit 7 places after.
       {0.1234567f, ".1234567"},
       {0.0123456f, ".0123456"},
       {0.0000012f, ".0000012"},
       {0.00000123f, "1.23E-06"},  // |e| > 7
                                   // Point inside the digits (0 < k < n).
       {1.5f, "1.5"},
       {-123.4567f, "-123.4567"},
       {999999.9f, "999999.9"},
       // Zeros after the digits (k >= n), up to 7 digits in all.
       {1e6f, "1000000"},
       {-3200000.0f, "-3200000"},
       {8388608.0f, "8388608"},
       {16777216.0f, "1.677722E+07"},  // e + n > 7
       {-1e7f, "-1E+07"},
       {1e8f, "1E+08"},
       {123456789.0f, "1.234568E+08"}},
      SingleFormat);
}

TEST(NumberTextSingle, ExponentsAndExtremes) {
  const float largest = std::numeric_limits<float>::max();
  const float smallestNormal = std::numeric_limits<float>::min();
  const float smallest = std::numeric_limits<float>::denorm_min();
  expectTexts({{1e9f, "1E+09"},
               {-2.5e-9f, "-2.5E-09"},
               {1e10f, "1E+10"},
               {1e-10f, "1E-10"},
               {largest, "3.402823E+38"},
               {-largest, "-3.402823E+38"},
               {smallestNormal, "1.175494E-38"},
               {smallest, "1.401298E-45"},
               {-smallest, "-1.401298E-45"}},
              SingleFormat);
}

// Double-precision items.
TEST(NumberTextDouble, WorkedExamples) {
  expectTexts({{1200.0, "1200"},
               {0.1, ".1"},
               {1.0 / 3.0, ".333333333333333"},
               {999999999999999.0, "999999999999999"},
               {1e15, "1D+15"},
               {123456789012345678.0, "1.23456789012346D+17"},
               {1e-15, ".000000000000001"},
               {1e-16, "1D-16"},
               {1e100, "1D+100"},
               {1e-300, "1D-300"}},
              DoubleFormat);
}

TEST(NumberTextDouble, SignsTiesAndCarries) {
  expectTexts({{-0.0, "0"},
               {-0.1, "-.1"},
               {2.0 / 3.0, ".666666666666667"},
               {0.5, ".5"},
               {-12345678901234.5, "-12345678901234.5"},
               {123456789012345.5, "123456789012346"},  // tie, away from zero
               {-123456789012345.5, "-123456789012346"},
               {0.9999999999999999, "1"},  // 16 nines carry
               {99999999999999.99, "100000000000000"},
               {1e23, "1D+23"},      // 9999999999999999|16...
               {1e-305, "1D-305"},   // 9999999999999999|96...
               {1e-308, "1D-308"}},  // subnormal, just below
              DoubleFormat);
}

// The value is first cut to 16 digits and then to 15: the 16th digit, raised
// by the first rounding, decides the second.
TEST(NumberTextDouble, RoundsTwice) {
  expectTexts({{16.0 / 11.0, "1.45454545454546"},  // 1454545454545454|58...
               {22.0 / 9.0, "2.44444444444445"},   // 2444444444444444|64...
               {-22.0 / 9.0, "-2.44444444444445"}},
              DoubleFormat);
  // 1.2345674999999998178...: carried to the halfway point first. No float
  // shows this at seven digits (its digits 8 to 16 would have to be
  // 499999999 with a 17th of 5 or more), so this is a double.
  expectTexts({{0x1.3c0c9d9d3458cp+0, "1.234568"}}, SingleFormat);
}

// A 17th digit of exactly 5 with nothing after it raises the 16th, as any
// 5 there does: 1234567890123454|5, then 123456789012345|5 at 15 digits.
// The fast cut cannot tell this value from one just below it, so the exact
// comparison decides.
TEST(NumberTextDouble, SeventeenthDigitTieRaises) {
  expectTexts({{1234567890123454.5, "1.23456789012346D+15"},
               {-1234567890123454.5, "-1.23456789012346D+15"},
               {1234567890123455.5, "1.23456789012346D+15"}},
              DoubleFormat);
}

// Whole multiples of 10^q from 10^17 up leave the fast cut unsure of its
// last digit and take the general path.
TEST(NumberTextDouble, WholeMultiplesOfPowersOfTen) {
  expectTexts({{1e17, "1D+17"},
               {1e22, "1D+22"},
               {-2.5e20, "-2.5D+20"},
               {9007199254740992e4, "9.00719925474099D+19"},
               {146740735943639040.0, "1.46740735943639D+17"}},
              DoubleFormat);
  expectTexts({{146740735943639040.0f, "1.467407E+17"}}, SingleFormat);
}

TEST(NumberTextDouble, FormBoundaries) {
  expectTexts({{0.123456789012345, ".123456789012345"},
               {0.000000000000012, ".000000000000012"},
               {0.0000000000000125, "1.25D-14"},  // |e| > 15
               {1.25, "1.25"},
               {12345678901234.5, "12345678901234.5"},
               {100000000000000.0, "100000000000000"},
               {-4503599627370496.0, "-4.5035996273705D+15"},  // e + n > 15
               {9007199254740993.0, "9.00719925474099D+15"}},
              DoubleFormat);
}

TEST(NumberTextDouble, ExponentsAndExtremes) {
  const double largest = std::numeric_limits<double>::max();
  const double smallestNormal = std::numeric_limits<double>::min();
  const double smallest = std::numeric_limits<double>::denorm_min();
  expectTexts({{2e16, "2D+16"},
               {-3e-17, "-3D-17"},
               {1.5e99, "1.5D+99"},
               {-1e-99, "-1D-99"},
               {1e-100, "1D-100"},
               {largest, "1.79769313486232D+308"},
               {-largest, "-1.79769313486232D+308"},
               {smallestNormal, "2.2250738585072D-308"},
               {smallest, "4.94065645841247D-324"},
               {-smallest, "-4.94065645841247D-324"}},
              DoubleFormat);
}

// A text built step by step from the exact expansion, with digit strings.

// Rounds `digits` (first digit worth 10^first) to `keep` digits, half up.
void roundHalfUp(std::string& digits, int& first, std::size_t keep) {
  if (digits.size() <= keep) return;
  const bool up = digits[keep] >= '5';
  digits.resize(keep);
  if (!up) return;
  std::size_t i = keep;
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {
    digits.assign(1, '1');
    ++first;
  } else {
    ++digits[i - 1];
  }
}

std::string composeText(bool negative, std::string digits, int first, NumberFormat format) {
  const int p = format.digits;
  digits.resize(digits.find_last_not_of('0') + 1);
  if (digits.size() > static_cast<std::size_t>(p)) {
    roundHalfUp(digits, first, static_cast<std::size_t>(p));
    digits.resize(digits.find_last_not_of('0') + 1);
  }
  const int n = static_cast<int>(digits.size());
  const int e = first - n + 1;
  std::string text(negative ? 1 : 0, '-');
  if (std::abs(e) > p || e + n > p) {
    const int x = e + n - 1;
    text.push_back(digits[0]);
    if (n > 1) text.append(1, '.').append(digits, 1);
    text.push_back(format.exponentLetter);
    text.push_back(x >= 0 ? '+' : '-');
    if (std::abs(x) < 10) text.push_back('0');
    return text.append(std::to_string(std::abs(x)));
  }
  const int k = e + n;
  if (k <= 0) return text.append(1, '.').append(-k, '0').append(digits);
  if (k < n) return text.append(digits, 0, k).append(1, '.').append(digits, k);
  return text.append(digits).append(k - n, '0');
}

// The text the rules give: the first 16 digits half up, then the format's.
std::string expectedText(double value, NumberFormat format) {
  if (value == 0) return "0";
  const testsupport::ExactDecimal exact = testsupport::exactDecimal(value);
  std::string digits = exact.digits;
  int first = exact.exponent;
  roundHalfUp(digits, first, 16);
  return composeText(exact.negative, digits, first, format);
}

// Stops reporting after ten faults: one fault is usually a whole class.
void expectExact(const std::vector<double>& values, NumberFormat format) {
  int faults = 0;
  for (const double value : values) {
    const std::string expected = expectedText(value, format);
    const NumberText number(value, format);
    if (number.view() != expected) {
      ADD_FAILURE() << bitsOf(value) << ": got " << number.view() << ", expected " << expected;
      if (++faults == 10) return;
    }
  }
}

std::vector<double> randomSingles(int count) {
  std::mt19937 random(20240517);
  std::vector<double> values;
  while (static_cast<int>(values.size()) < count) {
    const auto value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

std::vector<double> randomDoubles(int count) {
  std::mt19937_64 random(20240517);
  std::vector<double> values;
  while (static_cast<int>(values.size()) < count) {
    const auto value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

// What configuration files hold: whole numbers and a few decimals, and the
// neighbours of powers of ten, where carries happen.
template <typename Float>
std::vector<double> typicalValues() {
  std::vector<double> values;
  for (int i = -2000; i <= 2000; ++i) {
    for (const Float scale :
         {Float(1), Float(10), Float(100), Float(1000), Float(1e4), Float(1e5)}) {
      values.push_back(static_cast<Float>(i) / scale);
      values.push_back(static_cast<Float>(i) * scale);
    }
  }
  const int digits = std::numeric_limits<Float>::max_exponent10;
  for (int k = -digits - 10; k <= digits; ++k) {
    Float power = std::pow(Float(10), static_cast<Float>(k));
    const Float limit = std::numeric_limits<Float>::max();
    for (int step = 0; step < 4; ++step) {
      values.push_back(power);
      values.push_back(-std::nextafter(power, limit));
      power = std::nextafter(power, Float(0));
    }
  }
  return values;
}

TEST(NumberTextSingle, MatchesExactExpansion) {
  expectExact(randomSingles(200'000), SingleFormat);
  expectExact(typicalValues<float>(), SingleFormat);
}

TEST(NumberTextDouble, MatchesExactExpansion) {
  expectExact(randomDoubles(200'000), DoubleFormat);
  expectExact(typicalValues<double>(), DoubleFormat);
}

}  // namespace
}  // namespace defmorph::valuetext
