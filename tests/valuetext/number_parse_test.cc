// The value a number's text reads as: its decimal and radix forms, the bytes
// it passes over, the digits and the window that count, and the range of a
// double.
#include "valuetext/number_parse.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "valuetext/number_parse_outcome.h"

namespace defmorph::valuetext {
namespace {

using failure::Failure;
using testsupport::expectCases;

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

}  // namespace
}  // namespace defmorph::valuetext
