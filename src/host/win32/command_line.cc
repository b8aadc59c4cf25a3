#include "host/win32/command_line.h"

#include "host/win32/code_page.h"

namespace defmorph::host {

std::string commandTailOf(std::wstring_view commandLine) {
  std::size_t at = 0;
  bool quoted = false;
  while (at < commandLine.size() &&
         (quoted || (commandLine[at] != L' ' && commandLine[at] != L'\t'))) {
    if (commandLine[at] == L'"') quoted = !quoted;
    ++at;
  }
  return cp437FromWide(commandLine.substr(at));
}

}  // namespace defmorph::host
