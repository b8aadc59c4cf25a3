#include "platform/posix/glyph_encoding.h"

#include <langinfo.h>
#include <locale.h>

#include "host/cp437.h"

namespace defmorph::platform {
namespace {

struct Codeset {
  std::string_view name;
  GlyphEncoding encoding;
};

// The names nl_langinfo(CODESET) gives for the sets that are sent other
// than by stand-ins.
constexpr Codeset Codesets[] = {
    {"UTF-8", GlyphEncoding::Utf8},        {"ANSI_X3.4-1968", GlyphEncoding::Utf8},
    {"ISO-8859-1", GlyphEncoding::Latin1}, {"ISO-8859-15", GlyphEncoding::Latin9},
    {"IBM437", GlyphEncoding::Cp437},
};

// The ASCII character in place of a glyph, by byte: the control bytes' (0x00
// is a blank), then those from 0x80 up. Letters lose their accents, lines
// and corners become - | + =, blocks and shades #.
constexpr std::string_view ControlStandIns = " oo*****#o#*****><|!PS-|^v><L-^v";
constexpr char DeleteStandIn = '^';
constexpr std::string_view HighStandIns =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--?\?!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "asGpSsutFOOd8fen"
    "=+><||/~o..vn2# ";
static_assert(ControlStandIns.size() == 32 && HighStandIns.size() == 128);

char standIn(unsigned char byte) {
  if (byte < 0x20) return ControlStandIns[byte];
  if (byte == 0x7F) return DeleteStandIn;
  return HighStandIns[byte - 0x80];
}

// The eight places where ISO-8859-15 differs from ISO-8859-1.
bool latin9Lacks(char16_t point) {
  for (const char16_t replaced : {0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE})
    if (point == replaced) return true;
  return false;
}

}  // namespace

GlyphEncoding glyphEncodingFor(std::string_view codeset) {
  for (const Codeset& known : Codesets)
    if (known.name == codeset) return known.encoding;
  return GlyphEncoding::Ascii;
}

GlyphEncoding localeGlyphEncoding() {
  // Only for the look: the program's own rules for bytes stay those of the
  // C locale. (A locale of this thread alone, newlocale, would leave a
  // little memory behind where LOCPATH is set.)
  if (setlocale(LC_CTYPE, "") == nullptr) return GlyphEncoding::Utf8;
  const GlyphEncoding encoding = glyphEncodingFor(nl_langinfo(CODESET));
  setlocale(LC_CTYPE, "C");
  return encoding;
}

void appendGlyph(std::string& out, unsigned char byte, GlyphEncoding encoding) {
  const char16_t point = host::cp437CodePoint(byte);
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
    return;
  }
  switch (encoding) {
    case GlyphEncoding::Utf8:
      host::appendCp437Glyph(out, byte);
      return;
    case GlyphEncoding::Cp437:
      if (byte >= 0x80) {
        out.push_back(static_cast<char>(byte));
        return;
      }
      break;
    case GlyphEncoding::Latin1:
    case GlyphEncoding::Latin9:
      if (point >= 0xA0 && point <= 0xFF &&
          !(encoding == GlyphEncoding::Latin9 && latin9Lacks(point))) {
        out.push_back(static_cast<char>(point));
        return;
      }
      break;
    case GlyphEncoding::Ascii:
      break;
  }
  out.push_back(standIn(byte));
}

}  // namespace defmorph::platform
