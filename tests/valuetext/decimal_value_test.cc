// Checks decimalToDouble against std::from_chars, which rounds correctly,
// on millions of significands and exponents: at random over the whole range,
// with every digit count, and where the table route is hardest to get
// right: exact ties between doubles, their neighbours one decimal unit
// away, values that are doubles exactly, subnormals and the edges of the
// range. DEFMORPH_DECIMAL_CASES in the environment sets how many random
// rounds run (the default keeps the test quick; millions make a sweep).
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <ios>
#include <limits>
#include <random>
#include <string>

#include "valuetext/decimal_value.h"

namespace {

using defmorph::valuetext::DecimalDigits;
using defmorph::valuetext::decimalToDouble;

constexpr std::uint64_t Below19Digits = 10'000'000'000'000'000'000ULL;

double reference(std::uint64_t digits, std::int64_t exponent) {
  const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range)
    return exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return value;
}

struct Checker {
  std::uint64_t checked = 0;
  std::uint64_t wrong = 0;

  void check(std::uint64_t digits, std::int64_t exponent) {
    if (digits >= Below19Digits) return;
    ++checked;
    const double got = decimalToDouble(DecimalDigits{digits, exponent});
    const double want = reference(digits, exponent);
    if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) return;
    if (++wrong <= 20)
      ADD_FAILURE() << digits << "e" << exponent << ": got " << std::hexfloat << got << ", want "
                    << want;
  }

  // digits x 10^exponent and its neighbours one unit either side.
  void checkAround(std::uint64_t digits, std::int64_t exponent) {
    check(digits, exponent);
    if (digits > 1) check(digits - 1, exponent);
    check(digits + 1, exponent);
  }
};

TEST(DecimalValue, AgreesWithFromCharsNearTheHardCases) {
  const char* const setting = std::getenv("DEFMORPH_DECIMAL_CASES");
  const std::uint64_t cases = setting != nullptr ? std::strtoull(setting, nullptr, 10) : 100'000;
  std::mt19937_64 random(1);
  Checker checker;

  std::uint64_t tens[20];
  tens[0] = 1;
  for (int i = 1; i < 20; ++i) tens[i] = tens[i - 1] * 10;

  for (std::uint64_t i = 0; i < cases; ++i) {
    // Any digit count and any exponent from zero to infinity and beyond.
    const int count = 1 + static_cast<int>(random() % 19);
    const std::uint64_t digits = tens[count - 1] + random() % (tens[count] - tens[count - 1]);
    checker.check(digits, static_cast<std::int64_t>(random() % 700) - 360);

    // Halfway between two doubles from 2^53 to 2^63, a whole number: the
    // exact table entries for 10^0 .. 10^3 must see the tie.
    const int shift = 1 + static_cast<int>(random() % 10);
    const std::uint64_t below = ((random() >> 11) | (std::uint64_t{1} << 52)) << shift;
    const std::uint64_t tie = below + (std::uint64_t{1} << (shift - 1));
    for (int zeros = 0; zeros <= 3 && tie % tens[zeros] == 0; ++zeros)
      checker.checkAround(tie / tens[zeros], zeros);

    // Halfway points below 2^53 with a fraction: ties that only the text
    // route may decide, e.g. 4503599627370496.5. An odd number from 2^53 to
    // 2^54 over 2^(places + 1) is halfway between two doubles.
    const int places = static_cast<int>(random() % 3);
    const std::uint64_t odd = (random() >> 11) | (std::uint64_t{1} << 53) | 1;
    std::uint64_t scaled = odd;
    for (int k = 0; k <= places; ++k) scaled *= 5;
    checker.checkAround(scaled, -(places + 1));

    // A double written exactly in 17 significant digits and an exponent,
    // as text of binary fractions is: 5.9604644775390625e-08 and the like.
    const double exact = std::bit_cast<double>(random() % 0x7FF0000000000000);
    char text[40];
    const auto written =
        std::to_chars(text, text + sizeof text, exact, std::chars_format::scientific);
    std::uint64_t value = 0;
    int kept = 0;
    std::int64_t exponent = 0;
    const char* p = text;
    for (; p != written.ptr && *p != 'e'; ++p) {
      if (*p == '.') continue;
      if (kept < 19) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        ++kept;
      } else {
        ++exponent;
      }
    }
    exponent += std::strtoll(p + 1, nullptr, 10) - (kept - 1);
    checker.checkAround(value, exponent);
  }

  // The edges: around the largest double, around half the smallest
  // subnormal (2.4703282292062327e-324), and every exponent near both.
  for (std::uint64_t d = 17976931348623150ULL; d <= 17976931348623160ULL; ++d)
    checker.check(d, 292);
  for (std::uint64_t d = 24703282292062327ULL - 1000; d <= 24703282292062327ULL + 1000; ++d)
    checker.check(d, -340);
  for (std::int64_t e = -345; e <= -300; ++e)
    for (std::uint64_t d = 1; d <= 1000; ++d) checker.check(d * 9'999'999'999'999'999ULL / 1000, e);
  for (std::int64_t e = 280; e <= 312; ++e)
    for (std::uint64_t d = 1; d <= 1000; ++d) checker.check(d * 9'999'999'999'999'999ULL / 1000, e);

  EXPECT_EQ(checker.wrong, 0u) << "of " << checker.checked << " checked";
}

}  // namespace
