#include "platform/win32/command_line.h"

#include <gtest/gtest.h>

namespace defmorph::platform {
namespace {

TEST(Win32CommandLine, TailAfterTheProgramName) {
  struct Case {
    std::wstring line;
    std::string tail;
  };
  const Case cases[] = {
      {L"defmorph conf.def", " conf.def"},
      {L"defmorph", ""},
      {L"defmorph   ", "   "},
      {L"\"C:\\My Tools\\defmorph.exe\"  a b", "  a b"},
      {L"C:\\Tools\\\"de fmorph\".exe x", " x"},
      // A leading quote ends the name at the next quote, blank or not.
      {L"\"C:\\x y\\defmorph.exe\"sample.def", "sample.def"},
      {L"\"defmorph\"\"a b\"", "\"a b\""},
      {L"\"C:\\x y\\defmorph.exe", ""},
      {L"defmorph\tconf.def", "\tconf.def"},
      {L"defmorph \"a b\"", " \"a b\""},
      // Characters of code page 437 become its bytes; others a "?".
      {L"defmorph \u00DCBER.DEF",
       " \x9A"
       "BER.DEF"},
      {L"defmorph \u20AC.DEF", " ?.DEF"},
  };
  for (const Case& c : cases) EXPECT_EQ(commandTailOf(c.line), c.tail);
}

}  // namespace
}  // namespace defmorph::platform
