#include "host/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace defmorph::host {
namespace {

TEST(Cp437, Glyphs) {
  struct Case {
    unsigned char byte;
    char16_t codePoint;
    std::string utf8;
  };
  const Case cases[] = {
      {0x00, 0x0020, " "},
      {0x01, 0x263A, "\xE2\x98\xBA"},
      {0x41, 0x0041, "A"},
      {0x7E, 0x007E, "~"},
      {0x7F, 0x2302, "\xE2\x8C\x82"},
      {0x80, 0x00C7, "\xC3\x87"},
      {0xB0, 0x2591, "\xE2\x96\x91"},
      {0xC4, 0x2500, "\xE2\x94\x80"},
      {0xDB, 0x2588, "\xE2\x96\x88"},
      {0xE1, 0x00DF, "\xC3\x9F"},
      {0xF9, 0x2219, "\xE2\x88\x99"},
      {0xFA, 0x00B7, "\xC2\xB7"},
      {0xFF, 0x00A0, "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp437CodePoint(c.byte), c.codePoint) << int(c.byte);
    std::string out = "x";
    appendCp437Glyph(out, c.byte);
    EXPECT_EQ(out, "x" + c.utf8) << int(c.byte);
  }
}

TEST(Cp437, PrintableAsciiIsItselfAndEveryGlyphIsDistinct) {
  std::set<char16_t> seen;
  for (int byte = 1; byte < 256; ++byte) {
    const char16_t c = cp437CodePoint(static_cast<unsigned char>(byte));
    if (byte >= 0x20 && byte < 0x7F) {
      EXPECT_EQ(c, byte);
    }
    EXPECT_GE(c, 0x20) << byte;
    EXPECT_TRUE(seen.insert(c).second) << "byte " << byte << " repeats U+" << std::hex << int(c);
  }
}

}  // namespace
}  // namespace defmorph::host
