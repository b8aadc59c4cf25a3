#include "valuetext/shortest_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "valuetext/number_parse.h"

namespace defmorph::valuetext {
namespace {

template <class Number>
struct Case {
  Number value;
  std::string_view text;
};

TEST(ShortestText, Single) {
  const Case<float> cases[] = {
      {0.f, "0"},
      {-0.f, "-0"},
      {1.f, "1"},
      {150.f, "150"},
      {99.f, "99"},
      {-99.5f, "-99.5"},
      {32767.f, "32767"},
      {0.1f, "0.1"},
      {0.5f, "0.5"},
      {1.f / 3, "0.33333334"},
      {0.00001f, "0.00001"},
      {1e-6f, "1E-06"},
      {1.5e-7f, "1.5E-07"},
      {123456792.f, "123456790"},
      {16777216.f, "16777216"},
      {16777218.f, "16777218"},
      {1e9f, "1E+09"},
      {1.25e10f, "1.25E+10"},
      {std::numeric_limits<float>::max(), "3.4028235E+38"},
      {std::numeric_limits<float>::min(), "1.1754944E-38"},
      {std::numeric_limits<float>::denorm_min(), "1E-45"},
      // Powers of two whose nearest decimal of the fewest digits lies just
      // below the values that read back to them, and the next one up inside.
      {0x1p-96f, "1.2621775E-29"},
      {0x1p90f, "1.2379401E+27"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortestText(c.value), c.text) << c.text;
}

TEST(ShortestText, Double) {
  const Case<double> cases[] = {
      {0., "0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {1. / 3, "0.3333333333333333"},
      {1e16, "10000000000000000"},
      {1e17, "1E+17"},
      {1e23, "1E+23"},
      {5e-324, "5E-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157E+308"},
      {0x1p-1074 * 3, "1.5E-323"},
      {0x1p-1017, "7.120236347223045E-307"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortestText(c.value), c.text) << c.text;
}

// The significant digits of a number text: "150" and "1.5E+02" have two.
int significantDigits(std::string_view text) {
  text = text.substr(0, text.find_first_of("Ee"));
  std::string figures;
  for (const char c : text)
    if (c >= '0' && c <= '9') figures += c;
  figures.erase(0, figures.find_first_not_of('0'));
  // The zeros that end a whole number hold places.
  if (text.find('.') == std::string_view::npos) figures.erase(figures.find_last_not_of('0') + 1);
  return static_cast<int>(figures.size());
}

// Random bit patterns over the whole range: each text reads back through
// the program's own number reading, with no more digits than the shortest
// text the C++ library finds where it has one.
TEST(ShortestText, ReadsBackAndIsShortest) {
  std::mt19937_64 random(30);
  for (int i = 0; i < 20000; ++i) {
    const auto single = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (std::isfinite(single)) {
      const std::string text = shortestText(single);
      EXPECT_EQ(roundToSingle(parseNumberText(text, ItemWindow)), single) << text;
      EXPECT_LE(significantDigits(text), 9) << text;
#if defined(__cpp_lib_to_chars)
      char shortest[64];
      const auto end =
          std::to_chars(shortest, shortest + sizeof shortest, single, std::chars_format::scientific)
              .ptr;
      EXPECT_EQ(significantDigits(text), significantDigits(std::string(shortest, end)))
          << text << " " << std::string(shortest, end);
#endif
    }
    const auto wide = std::bit_cast<double>(random());
    if (std::isfinite(wide)) {
      const std::string text = shortestText(wide);
      EXPECT_EQ(parseNumberText(text, ItemWindow), wide) << text;
      EXPECT_LE(significantDigits(text), 17) << text;
#if defined(__cpp_lib_to_chars)
      char shortest[64];
      const auto end =
          std::to_chars(shortest, shortest + sizeof shortest, wide, std::chars_format::scientific)
              .ptr;
      EXPECT_EQ(significantDigits(text), significantDigits(std::string(shortest, end)))
          << text << " " << std::string(shortest, end);
#endif
    }
  }
}

}  // namespace
}  // namespace defmorph::valuetext
