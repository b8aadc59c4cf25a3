// How the screen's characters are sent to the terminal, by the character
// set of the user's locale (LC_ALL, else LC_CTYPE, else LANG, as
// `locale charmap` names it). The screen's bytes are code page 437; each
// is sent as the code point of its glyph (host/cp437.h) in that set:
//
//   UTF-8, and the C or POSIX locale, which names no set of the terminal's
//   (most terminals reached from it, over ssh for one, decode UTF-8):
//     the glyph in UTF-8                                 0xE1 -> C3 9F
//   ISO-8859-1, ISO-8859-15: the set's own byte          0xE1 -> DF
//   IBM437: the byte itself                              0xE1 -> E1
//   any other set, and a glyph an 8-bit set lacks: one ASCII character
//   in its place                                         0xE1 -> 's', 0xC4 -> '-'
//
// In every set a glyph takes one column, and the glyphs of the control
// bytes (0x01 is a face) never reach an 8-bit terminal as controls.
#pragma once

#include <string>
#include <string_view>

namespace defmorph::platform {

enum class GlyphEncoding { Utf8, Latin1, Latin9, Cp437, Ascii };

// The encoding for a set as nl_langinfo(CODESET) names it: "UTF-8" and
// "ANSI_X3.4-1968" (the C locale) -> Utf8, "ISO-8859-15" -> Latin9,
// "KOI8-R" -> Ascii.
GlyphEncoding glyphEncodingFor(std::string_view codeset);

// The encoding for the locale the environment names; Utf8 where it names
// none that is installed (the program then runs in the C locale, as every
// other program does).
GlyphEncoding localeGlyphEncoding();

// Appends how `encoding` sends the glyph of `byte`.
void appendGlyph(std::string& out, unsigned char byte, GlyphEncoding encoding);

}  // namespace defmorph::platform
