#include "platform/win32/command_line.h"

#include "platform/win32/code_page.h"

namespace defmorph::platform {

std::string commandTailOf(std::wstring_view commandLine) {
  std::size_t at = 0;
  if (!commandLine.empty() && commandLine.front() == L'"') {
    // A quoted name ends at its closing quote, blank or none after it, as
    // the shell that started the program read it.
    const std::size_t close = commandLine.find(L'"', 1);
    at = close == std::wstring_view::npos ? commandLine.size() : close + 1;
  } else {
    bool quoted = false;
    while (at < commandLine.size() &&
           (quoted || (commandLine[at] != L' ' && commandLine[at] != L'\t'))) {
      if (commandLine[at] == L'"') quoted = !quoted;
      ++at;
    }
  }
  return cp437FromWide(commandLine.substr(at));
}

}  // namespace defmorph::platform
