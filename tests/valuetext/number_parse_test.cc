#include "valuetext/number_parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ios>
#include <optional>
#include <string>
#include <string_view>

#include "failure/run_failure.h"

namespace defmorph::valuetext {
namespace {

using failure::Failure;

// A value, compared bit for bit so that -0 and 0 differ, or a failure.
template <typename Number>
struct Outcome {
  Outcome(Number v) : value(v) {}
  Outcome(Failure f) : failure(f) {}
  Number value = 0;
  std::optional<Failure> failure;
};

template <typename Number>
bool operator==(const Outcome<Number>& a, const Outcome<Number>& b) {
  if (a.failure || b.failure) return a.failure == b.failure;
  return std::bit_cast<std::uint64_t>(static_cast<double>(a.value)) ==
         std::bit_cast<std::uint64_t>(static_cast<double>(b.value));
}

template <typename Number>
std::ostream& operator<<(std::ostream& out, const Outcome<Number>& o) {
  if (o.failure) return out << "failure " << static_cast<int>(*o.failure);
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.17g)", static_cast<double>(o.value),
                static_cast<double>(o.value));
  return out << text;
}

std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case ' ':
        out += "SP";
        break;
      case '\t':
        out += "TAB";
        break;
      case '\n':
        out += "LF";
        break;
      case '\r':
        out += "CR";
        break;
      default:
        out += c;
        continue;
    }
  }
  return '"' + out + '"';
}

Outcome<double> parsed(std::string_view text, std::size_t window) {
  try {
    return parseNumberText(text, window);
  } catch (const failure::RunFailure& failure) {
    return failure.failure();
  }
}

// A number item: parsed in the item window, then rounded to single.
Outcome<float> readAsItem(std::string_view text) {
  try {
    return roundToSingle(parseNumberText(text, ItemWindow));
  } catch (const failure::RunFailure& failure) {
    return failure.failure();
  }
}

struct Case {
  std::string_view text;
  Outcome<double> expected;
  std::size_t window = ItemWindow;
};

void expectCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(c.text, c.window), c.expected) << shown(c.text) << " window " << c.window;
  }
}

TEST(NumberParse, DecimalShape) {
  expectCases({
      {"12", 12.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.5", -0.5},
      {"+7", 7.0},
      {"123.456", 123.456},
      {"1.2.3", 1.2},  // a second point ends the number
      {"..5", 0.0},
      {"7-", 7.0},  // a sign after the digits ends it
      {"5+3", 5.0},
      {"+-5", 0.0},  // only one sign
      {"--5", -0.0},
      {"12abc", 12.0},
      {"abc", 0.0},
      {"", 0.0},
      {"\"5\"", 0.0},  // a quote is no number byte
      {"1e2", 100.0},
      {"1E2", 100.0},
      {"1d2", 100.0},
      {"2.5D1", 25.0},
      {"1.e2", 100.0},
      {"1E+2", 100.0},
      {"1E-2", 0.01},
      {"1E", 1.0},  // an exponent letter without digits: exponent 0
      {"1E+", 1.0},
      {"1e-x", 1.0},
      {"1E+-2", 1.0},
      {"1E2.5", 100.0},
      {"1E2E3", 100.0},
      {"E5", 0.0},
      {"Days", 0.0},
      {"0.001", 0.001},
      {"000123", 123.0},
      {"1E30", 1e30},
      {"123456789E25", 123456789e25},
      {"9007199254740993", 9007199254740992.0},  // tie to even above 2^53
      {"0.1", 0.1},
      {"3.14159265358979323", 3.14159265358979323},
      {"0.000001E310", 1e304},
      {"1000000E-310", 1e-304},
  });
}

TEST(NumberParse, IgnoredBytes) {
  expectCases({
      {"  \t\n 12", 12.0},  // leading blanks before the window
      {"\r12", 12.0},       // CR is ignored by the decimal form
      {"5\n6", 56.0},
      {"12\t34", 1234.0},
      {"1\r\n2", 12.0},
      {"1 2 . 5 E 1", 125.0},
      {"- 5", -5.0},
      {" \t- \r.\n5", -0.5},
      {"1E - 5", 1e-5},
      {"1E2 3", 1e23},
      {"12 abc", 12.0},
  });
}

TEST(NumberParse, SignificantDigits) {
  expectCases({
      // 25 digits: the first 19 count, the rest as zeros in their places.
      {"1234567890123456789012345", 1234567890123456789000000.0},
      {"-1234567890123456789999999", -1234567890123456789000000.0},
      // 2^63 + 512 * 10... : the 20th digit counts as zero, which leaves an
      // exact tie that rounds to even; the digit itself would round up.
      {"10000000000000005129", 10000000000000004096.0},
      // A tie at 10^18 + 64; the dropped fraction would round it up.
      {"1000000000000000064.9", 1000000000000000000.0},
      {"1000000000000000064", 1000000000000000000.0},
      // Leading zeros are not significant, after the point either.
      {"0000000000000000000000001000000000000000064.9", 1000000000000000000.0},
      {"0.000000000000000000001000000000000000064999", 1000000000000000064e-39},
      {"1000000000000000064999E-21", 1000000000000000064e-18},
      {"12345678901234567890.123", 12345678901234567890.0},
  });
}

TEST(NumberParse, Window) {
  const std::string longDigits = std::string(200, '1');
  const std::string oneAtByte255 = std::string(254, '0') + "1";
  const std::string oneAtByte256 = std::string(255, '0') + "1";
  expectCases({
      {"123456", 123.0, 3},
      {"   123456", 123.0, 3},  // counted from the first byte after the blanks
      {"1 2 3 4", 12.0, 3},     // ignored bytes count
      {"40000%", 40000.0, 5},   // a suffix outside the window is not seen
      {"&HFFFF&", -1.0, 6},
      {"12", 0.0, 0},
      {longDigits, 1111111111111111111e109, StringWindow},
      {longDigits, 1111111111111111111e181, ItemWindow},
      {oneAtByte255, 1.0, ItemWindow},
      {oneAtByte256, 0.0, ItemWindow},
  });
}

TEST(NumberParse, RadixForm) {
  expectCases({
      {"&H1F", 31.0},
      {"&h1f", 31.0},
      {"&HaBc", 2748.0},
      {"&17", 15.0},  // no selector: octal
      {"&O17", 15.0},
      {"&o17", 15.0},
      {"&18", 1.0},  // 8 is no octal digit
      {"&8", 0.0},
      {"&", 0.0},
      {"&H", 0.0},
      {"&HG", 0.0},
      {"&H-1F", -31.0},
      {"&-17", -15.0},
      {"&H+1F", 31.0},
      {"&H 1F", 0.0},  // nothing is ignored in this form
      {"&H1 F", 1.0},
      {"&H-0", 0.0},
      {"  &H10", 16.0},
      {"\r&H10", 0.0},  // CR is no leading blank: decimal form
      {"&H7FFF", 32767.0},
      {"&H8000", -32768.0},  // 16-bit rule
      {"&HFFFF", -1.0},
      {"&H10000", 65536.0},
      {"&HFFFF!", -1.0},
      {"&HFFFF#", -1.0},
      {"&HFFFF@", -1.0},
      {"&H7FFFFFFF", 2147483647.0},
      {"&H80000000", -2147483648.0},  // 32-bit two's complement
      {"&HFFFFFFFF", -1.0},
      {"&37777777777", -1.0},
      {"&H-80000000", -2147483648.0},
      {"&H-FFFFFFFF", 1.0},  // -4294967295 reduced modulo 2^32
      {"&H-8000", -32768.0},
      {"&H-FFFF", -65535.0},
      {"&H000000000001", 1.0},  // leading zeros never carry
      // Digits past 32 bits: the value keeps the digits that fit.
      {"&H123456789", 305419896.0},
      {"&H-123456789", -305419896.0},
      {"&HFFFFFFFFF", -1.0},
      {"&O777777777777", 1073741823.0},
      {"&H1234567890000!", 305419896.0},
  });
}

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

TEST(NumberParse, NegativeZero) {
  expectCases({
      {"-", -0.0},
      {"-0", -0.0},
      {"- 0.000", -0.0},
      {"-.", -0.0},
      {"-0E5", -0.0},
      {"-1E-400", -0.0},
      {"-abc", -0.0},
      {"0", 0.0},
      {"+", 0.0},
  });
}

TEST(NumberParse, DoubleRange) {
  expectCases({
      {"1.7976931348623157E+308", DBL_MAX},
      {"1797693134862315807e290", DBL_MAX},  // just below 2^1024 - 2^970
      {"-1797693134862315807e290", -DBL_MAX},
      {"1797693134862315808e290", Failure::Overflow},
      {"-1797693134862315808e290", Failure::Overflow},
      {"1E309", Failure::Overflow},
      {"1E99999999999999999999", Failure::Overflow},
      {"0E99999999999999999999", 0.0},
      {"1E-400", 0.0},
      {"4.9406564584124654E-324", 0x1p-1074},
      {"2.4703282292062328E-324", 0x1p-1074},  // above half the smallest subnormal
      {"2.4703282292062327E-324", 0.0},
      {"1E-9223372036854775809", 0.0},
      {"2.2250738585072011E-308", 2.2250738585072011E-308},
      {"1E22", 1e22},
      {"1E23", 1e23},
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
