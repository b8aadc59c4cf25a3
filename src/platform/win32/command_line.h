// The command tail on Windows: the command line as typed, after the
// program's own name.
#pragma once

#include <string>
#include <string_view>

namespace defmorph::platform {

// Everything after the program name, blanks included, in code page 437;
// the run skips the blanks. A name that begins with a quote ends at the
// next quote; any other ends at the first blank or tab outside quotes.
//   "defmorph conf.def"              -> " conf.def"
//   "\"C:\\My Tools\\defmorph\"  a b" -> "  a b"
//   "\"C:\\x y\\defmorph.exe\"a.def" -> "a.def"
//   "defmorph \"a b\""              -> " \"a b\"" (quotes are the user's)
std::string commandTailOf(std::wstring_view commandLine);

}  // namespace defmorph::platform
