// Names and the command tail travel as code page 437 bytes, the character
// set of the source system, whatever code pages this Windows uses: the host
// is asked in UTF-16, converted here.
#pragma once

#include <string>
#include <string_view>

namespace defmorph::platform {

// Every byte has its character: "A\xE1" -> L"A\u00DF".
std::wstring wideFromCp437(std::string_view bytes);

// Characters without a byte in code page 437 become "?", which no file
// name may hold: L"\u00DF" -> "\xE1", L"\u20AC" -> "?".
std::string cp437FromWide(std::wstring_view text);

}  // namespace defmorph::platform
