#include "platform/posix/glyph_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace defmorph::platform {
namespace {

std::string sent(unsigned char byte, GlyphEncoding encoding) {
  std::string out;
  appendGlyph(out, byte, encoding);
  return out;
}

TEST(GlyphEncoding, ByTheLocalesCharacterSet) {
  struct Case {
    const char* codeset;
    GlyphEncoding encoding;
  };
  const Case cases[] = {
      {"UTF-8", GlyphEncoding::Utf8},        {"ANSI_X3.4-1968", GlyphEncoding::Utf8},
      {"ISO-8859-1", GlyphEncoding::Latin1}, {"ISO-8859-15", GlyphEncoding::Latin9},
      {"IBM437", GlyphEncoding::Cp437},      {"KOI8-R", GlyphEncoding::Ascii},
      {"ISO-8859-2", GlyphEncoding::Ascii},  {"", GlyphEncoding::Ascii},
  };
  for (const Case& c : cases) EXPECT_EQ(glyphEncodingFor(c.codeset), c.encoding) << c.codeset;
}

TEST(GlyphEncoding, GlyphsInEachSet) {
  using G = GlyphEncoding;
  struct Case {
    unsigned char byte;
    G encoding;
    std::string bytes;
  };
  const Case cases[] = {
      // The banner's 0xE1.
      {0xE1, G::Utf8, "\xC3\x9F"},
      {0xE1, G::Latin1, "\xDF"},
      {0xE1, G::Latin9, "\xDF"},
      {0xE1, G::Cp437, "\xE1"},
      {0xE1, G::Ascii, "s"},
      // ASCII as it is everywhere.
      {'A', G::Ascii, "A"},
      {'~', G::Cp437, "~"},
      // A glyph one 8-bit set has and another lacks.
      {0xAB, G::Latin1, "\xBD"},  // 1/2
      {0xAB, G::Latin9, "?"},
      {0x9C, G::Latin9, "\xA3"},  // pound sign
      {0xC4, G::Latin1, "-"},     // a horizontal line
      {0xC4, G::Utf8, "\xE2\x94\x80"},
      // The glyphs of control bytes never go as controls to an 8-bit set.
      {0x01, G::Utf8, "\xE2\x98\xBA"},
      {0x01, G::Cp437, "o"},
      {0x14, G::Latin1, "\xB6"},  // pilcrow
      {0x7F, G::Latin1, "^"},
      {0x00, G::Cp437, " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sent(c.byte, c.encoding), c.bytes)
        << "byte " << int(c.byte) << " in encoding " << int(c.encoding);
  }
}

// Each glyph takes one column in every 8-bit set and is printable there,
// so the screen's layout holds and nothing acts as a control.
TEST(GlyphEncoding, OneBytePrintableGlyphInEveryEightBitSet) {
  for (const GlyphEncoding encoding :
       {GlyphEncoding::Latin1, GlyphEncoding::Latin9, GlyphEncoding::Cp437, GlyphEncoding::Ascii}) {
    for (int byte = 0; byte < 256; ++byte) {
      const std::string out = sent(static_cast<unsigned char>(byte), encoding);
      ASSERT_EQ(out.size(), 1u) << byte;
      const auto sentByte = static_cast<unsigned char>(out[0]);
      EXPECT_TRUE(sentByte >= 0x20 && sentByte != 0x7F) << byte;
      if (encoding != GlyphEncoding::Cp437) {
        EXPECT_FALSE(sentByte >= 0x80 && sentByte < 0xA0) << byte;
      }
      if (encoding == GlyphEncoding::Ascii) {
        EXPECT_LT(sentByte, 0x80) << byte;
      }
    }
  }
}

}  // namespace
}  // namespace defmorph::platform
