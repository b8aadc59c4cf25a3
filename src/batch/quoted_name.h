// A file name as GNU ls shows it on a terminal (its "shell-escape" style,
// in a UTF-8 locale), so that no name reaches the terminal as an order to
// it, splits a line, or reads otherwise than the shell would take it: as it
// is when the shell would read it so; else in single quotes, each control
// byte and each byte that is no printable UTF-8 written as $'\n' or $'\377'
// between them; in double quotes when a single quote is all it needs
// quoting for.
//   north/A.DEF -> north/A.DEF      a b.DEF -> 'a b.DEF'     it's -> "it's"
//   new LF line -> 'new'$'\n''line'  ESC [31m -> ''$'\033''[31m'
//   bad FF name -> 'bad'$'\377''name'   naïve -> naïve
// Where ls, after a single quote, ends on such a byte, it opens with a
// redundant '' or, before a byte to write so, drops the $; this writes the
// form the shell reads back as the name.
#pragma once

#include <string>
#include <string_view>

namespace defmorph::batch {

std::string quotedName(std::string_view name);

}  // namespace defmorph::batch
