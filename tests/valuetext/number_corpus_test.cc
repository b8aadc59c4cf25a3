// The decimal corpus: every line's string must give exactly its double bits,
// and those rounded to single its float bits, also with a minus sign before it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "failure/run_failure.h"
#include "valuetext/number_parse.h"

namespace defmorph::valuetext {
namespace {

constexpr std::uint64_t DoubleInfinity = 0x7FF0000000000000;
constexpr std::uint32_t SingleInfinity = 0x7F800000;
constexpr std::uint64_t DoubleSign = 0x8000000000000000;
constexpr std::uint32_t SingleSign = 0x80000000;

struct CorpusLine {
  std::uint64_t f64;
  std::uint32_t f32;
  std::string text;
  std::string line;
};

// "<f64> <f32> <string>" after a "#" header.
std::vector<CorpusLine> readCorpus(const std::string& path) {
  std::vector<CorpusLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    lines.push_back({std::stoull(line.substr(0, 16), nullptr, 16),
                     static_cast<std::uint32_t>(std::stoul(line.substr(17, 8), nullptr, 16)),
                     line.substr(26), line});
  }
  return lines;
}

// The bits of an outcome, or "Overflow" / the failure's text.
std::string doubleOutcome(std::string_view text) {
  try {
    std::ostringstream out;
    out << std::hex << std::uppercase
        << std::bit_cast<std::uint64_t>(parseNumberText(text, ItemWindow));
    return out.str();
  } catch (const failure::RunFailure& failure) {
    return std::string(failure.text());
  }
}

std::string singleOutcome(double value) {
  try {
    std::ostringstream out;
    out << std::hex << std::uppercase << std::bit_cast<std::uint32_t>(roundToSingle(value));
    return out.str();
  } catch (const failure::RunFailure& failure) {
    return std::string(failure.text());
  }
}

std::string expectedDouble(std::uint64_t bits) {
  if ((bits & ~DoubleSign) == DoubleInfinity) return "Overflow";
  std::ostringstream out;
  out << std::hex << std::uppercase << bits;
  return out.str();
}

std::string expectedSingle(std::uint32_t bits) {
  if ((bits & ~SingleSign) == SingleInfinity) return "Overflow";
  std::ostringstream out;
  out << std::hex << std::uppercase << bits;
  return out.str();
}

TEST(NumberCorpus, EveryLineGivesItsBits) {
  const std::string dir = std::string(DEFMORPH_TEST_DATA) + "/numbers/";
  const std::vector<CorpusLine> corpus = readCorpus(dir + "decimal-corpus.txt");
  std::set<std::string> doublyRounded;
  for (const CorpusLine& c : readCorpus(dir + "double-rounding.txt")) doublyRounded.insert(c.text);
  ASSERT_GT(corpus.size(), 44000u);
  ASSERT_EQ(doublyRounded.size(), 11u);

  std::size_t mismatches = 0;
  std::string report;
  auto check = [&](const std::string& what, const std::string& got, const std::string& want,
                   const CorpusLine& c) {
    if (got == want) return;
    if (++mismatches <= 20)
      report += what + ": got " + got + ", want " + want + "  [" + c.line + "]\n";
  };

  for (const CorpusLine& c : corpus) {
    const std::string negated = "-" + c.text;
    check("double", doubleOutcome(c.text), expectedDouble(c.f64), c);
    check("negated double", doubleOutcome(negated), expectedDouble(c.f64 | DoubleSign), c);
    if ((c.f64 & ~DoubleSign) == DoubleInfinity) continue;

    const double value = std::bit_cast<double>(c.f64);
    std::uint32_t single = c.f32;
    if (doublyRounded.count(c.text) != 0) {
      // The double lies exactly halfway between two floats: via the double
      // the tie goes to even, one unit away from the direct rounding.
      single = std::bit_cast<std::uint32_t>(static_cast<float>(value));
      check("doubly rounded single differs from direct", (single == c.f32 ? "same" : "differs"),
            "differs", c);
    }
    check("single", singleOutcome(value), expectedSingle(single), c);
    check("negated single", singleOutcome(-value), expectedSingle(single | SingleSign), c);
  }
  EXPECT_EQ(mismatches, 0u) << report;
}

}  // namespace
}  // namespace defmorph::valuetext
