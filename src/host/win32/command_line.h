// The command tail on Windows: the command line as typed, after the
// program's own name.
#pragma once

#include <string>
#include <string_view>

namespace defmorph::host {

// Everything after the program name (quoted, or up to the first blank or
// tab), blanks included, in code page 437; the run skips the blanks.
//   "defmorph conf.def"              -> " conf.def"
//   "\"C:\\My Tools\\defmorph\"  a b" -> "  a b"
//   "defmorph \"a b\""              -> " \"a b\"" (quotes are the user's)
std::string commandTailOf(std::wstring_view commandLine);

}  // namespace defmorph::host
