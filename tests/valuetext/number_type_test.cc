// The type a number is read into: what a suffix after the digits allows, and
// the rounding of a number item to single precision.
#include "valuetext/number_parse.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <ios>
#include <string>
#include <string_view>

#include "valuetext/number_parse_outcome.h"

namespace defmorph::valuetext {
namespace {

using failure::Failure;
using testsupport::expectCases;
using testsupport::Outcome;
using testsupport::parsed;
using testsupport::readAsItem;
using testsupport::shown;

TEST(NumberParse, DecimalSuffixes) {
  expectCases({
      {"12%", 12.0},
      {"12 %", 12.0},  // ignored bytes before the suffix
      {"12x%", 12.0},  // not directly after: no suffix
      {"32767%", 32767.0},
      {"-32768%", -32768.0},
      {"0%", 0.0},
      {"-%", -0.0},
      {"%", 0.0},
      {"40000%", Failure::TypeMismatch},
      {"32768%", Failure::TypeMismatch},
      {"-32769%", Failure::TypeMismatch},
      {"1.5%", Failure::TypeMismatch},
      {"100.%", Failure::TypeMismatch},  // a point, even without a fraction
      {"1E2%", Failure::TypeMismatch},
      {"1E%", Failure::TypeMismatch},  // an exponent letter is an exponent part
      {"100000000000000000000%", Failure::TypeMismatch},
      {"2147483647&", 2147483647.0},
      {"-2147483648&", -2147483648.0},
      {"2147483648&", Failure::TypeMismatch},
      {"-2147483649&", Failure::TypeMismatch},
      {"1.0&", Failure::TypeMismatch},
      {"1E&", Failure::TypeMismatch},
      {"1.5!", 1.5},
      {"1.5#", 1.5},
      {"1E400!x", Failure::Overflow},
      {"1.2345@", 1.2345},
      {"12@", 12.0},
      {".1234@", 0.1234},
      {"1.23456@", Failure::TypeMismatch},
      {"1.00000@", Failure::TypeMismatch},  // zeros after the point count
      {"1E2@", Failure::TypeMismatch},
      {"922337203685477.5807@", 922337203685477.5807},
      {"922337203685477.58@", 922337203685477.58},  // scaled up to the edge, not past it
      {"-922337203685477.5808@", -922337203685477.5808},
      {"922337203685477.5808@", Failure::TypeMismatch},
      {"-922337203685477.5809@", Failure::TypeMismatch},
      {"1000000000000000@", Failure::TypeMismatch},
      {"00000000000000000000922337203685477@", 922337203685477.0},
  });
}

TEST(NumberParse, TypeMismatchBeforeOverflow) {
  const std::string hugeWhole = "1" + std::string(400, '0');
  expectCases({
      {"1E400%", Failure::TypeMismatch},
      {"1E400&", Failure::TypeMismatch},
      {"1E400@", Failure::TypeMismatch},
      {hugeWhole + "%", Failure::TypeMismatch, 500},
      {hugeWhole + "&", Failure::TypeMismatch, 500},
      {hugeWhole + "@", Failure::TypeMismatch, 500},
      {hugeWhole + "#", Failure::Overflow, 500},
      {"1E400!", Failure::Overflow},
      {"1E400#", Failure::Overflow},
  });
}

TEST(NumberParse, RadixSuffixes) {
  expectCases({
      {"&HFFFF&", 65535.0},
      {"&H8000&", 32768.0},
      {"&HFFFF%", -1.0},  // judged after the 16-bit rule
      {"&H7FFF%", 32767.0},
      {"&H-8000%", -32768.0},
      {"&H10000%", Failure::TypeMismatch},
      {"&H-8001%", Failure::TypeMismatch},
      {"&HFFFFFFFF%", Failure::TypeMismatch},
      {"&H7FFFFFFF&", 2147483647.0},
      {"&H-80000000&", -2147483648.0},
      {"&H-1&", -1.0},
      {"&H80000000&", Failure::TypeMismatch},
      {"&HFFFFFFFF&", Failure::TypeMismatch},
      {"&H-80000001&", Failure::TypeMismatch},
      {"&H123456789&", Failure::TypeMismatch},  // past 32 bits
      {"&H123456789%", Failure::TypeMismatch},
      {"&H1F %", 31.0},  // no byte is ignored before the suffix
  });
}

TEST(RoundToSingle, Range) {
  const double overflowFrom = 0x1.ffffffp127;  // 2^128 - 2^103
  struct SingleCase {
    double value;
    Outcome<float> expected;
  };
  const SingleCase cases[] = {
      {1.5, 1.5f},
      {0.1, 0.1f},
      {-0.0, -0.0f},
      {3.4028234663852886E+38, FLT_MAX},
      {std::nextafter(overflowFrom, 0.0), FLT_MAX},
      {-std::nextafter(overflowFrom, 0.0), -FLT_MAX},
      {overflowFrom, Failure::Overflow},
      {-overflowFrom, Failure::Overflow},
      {1e39, Failure::Overflow},
      {DBL_MAX, Failure::Overflow},
      {1e-50, 0.0f},
      {-1e-50, -0.0f},
      {0x1p-149, 0x1p-149f},
      {0x1p-150, 0.0f},  // a tie, to even
      {0x1.8p-150, 0x1p-149f},
      {1.0 + 0x1p-24, 1.0f},  // a tie, to even
      {1.0 + 0x1.8p-23, 1.0f + 0x1p-22f},
  };
  for (const SingleCase& c : cases) {
    Outcome<float> got = Failure::IllegalFunctionCall;
    try {
      got = roundToSingle(c.value);
    } catch (const failure::RunFailure& failure) {
      got = failure.failure();
    }
    EXPECT_EQ(got, c.expected) << std::hexfloat << c.value;
  }
}

TEST(RoundToSingle, NumberItems) {
  struct ItemCase {
    std::string_view text;
    Outcome<float> expected;
  };
  const ItemCase cases[] = {
      {"3.4028235E+38", FLT_MAX},
      {"3.4028234663852886E+38", FLT_MAX},
      {"-3.4028235E+38", -FLT_MAX},
      {"3.4028236E+38", Failure::Overflow},
      {"3.40282356779733661E+38", Failure::Overflow},
      {"1E39", Failure::Overflow},
      {"1E309", Failure::Overflow},
      {"1E-50", 0.0f},
      {"-1E-50", -0.0f},
      {"-", -0.0f},
      {"&HFFFF", -1.0f},
      {"16777217", 16777216.0f},
  };
  for (const ItemCase& c : cases) {
    EXPECT_EQ(readAsItem(c.text), c.expected) << shown(c.text);
  }
  // Only the number item rounds to single precision.
  EXPECT_EQ(parsed("1E39", StringWindow), Outcome<double>(1e39));
}

}  // namespace
}  // namespace defmorph::valuetext
