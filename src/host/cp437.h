// The console's bytes are code page 437: the program's own texts hold 0xE1,
// 0xF9 and 0xFA, and a value's bytes are shown as they are. This table gives
// each byte's glyph as Unicode, for an adapter whose console speaks it.
#pragma once

#include <string>

namespace defmorph::host {

// The Unicode code point of a byte's glyph: 0x41 -> U+0041, 0xE1 -> U+00DF,
// 0xF9 -> U+2219, 0xFA -> U+00B7, 0x01 -> U+263A, 0x00 -> U+0020.
char16_t cp437CodePoint(unsigned char byte);

// Appends the glyph's UTF-8 bytes: 0xE1 -> "\xC3\x9F", 0xC4 -> "\xE2\x94\x80".
void appendCp437Glyph(std::string& out, unsigned char byte);

}  // namespace defmorph::host
