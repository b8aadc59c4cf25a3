#include "batch/quoted_name.h"

#include <gtest/gtest.h>

namespace defmorph::batch {
namespace {

// As GNU ls 9 shows each name with --quoting-style=shell-escape in a UTF-8
// locale.
TEST(QuotedName, AsLsShowsIt) {
  const struct {
    std::string name;
    const char* shown;
  } cases[] = {
      {"plain.DEF", "plain.DEF"},
      {"north/-x.DEF", "north/-x.DEF"},
      {"a%b+c@d,e:f]g_h", "a%b+c@d,e:f]g_h"},
      {"na\xc3\xafve \xf0\x9f\x98\x80", "'na\xc3\xafve \xf0\x9f\x98\x80'"},
      {"na\xc3\xafve", "na\xc3\xafve"},
      {"a b", "'a b'"},
      {"a!b", "'a!b'"},
      {"a*b", "'a*b'"},
      {"a=b", "'a=b'"},
      {"a?b", "'a?b'"},
      {"a\\b", "'a\\b'"},
      {"a^b", "'a^b'"},
      {"#lead", "'#lead'"},
      {"mid#x", "mid#x"},
      {"~home", "'~home'"},
      {"a~b", "a~b"},
      {"{", "'{'"},
      {"{}", "{}"},
      {"x{y", "x{y"},
      {"it's", "\"it's\""},
      {"a b'c", "\"a b'c\""},
      {"#it's", "\"#it's\""},
      {"it's#", "'it'\\''s#'"},
      {"{'", "'{'\\'''"},
      {"it's $x", "'it'\\''s $x'"},
      {"'$", "''\\''$'"},
      {"\"'", "'\"'\\'''"},
      {"q\"x", "'q\"x'"},
      {"new\nline", "'new'$'\\n''line'"},
      {"end\n", "'end'$'\\n'"},
      {"\n\n", "''$'\\n\\n'"},
      {"a\nb\nc", "'a'$'\\n''b'$'\\n''c'"},
      {"tab\there", "'tab'$'\\t''here'"},
      {"\x01x", "''$'\\001''x'"},
      {"a\x1b[31mb", "'a'$'\\033''[31mb'"},
      {"\x7f", "''$'\\177'"},
      {"bad\xffname", "'bad'$'\\377''name'"},
      {"\xe2\x80x", "''$'\\342\\200''x'"},
      {"\xc0\xafover", "''$'\\300\\257''over'"},
      {"\xc2\x85"
       "c1",
       "''$'\\302\\205''c1'"},
      {"\xe2\x80\xa8ls", "''$'\\342\\200\\250''ls'"},
      {"\n'", "''$'\\n'\\'''"},
      {"'\n", "''\\'''$'\\n'"},
      {"a'b\n$", "'a'\\''b'$'\\n''$'"},
  };
  for (const auto& c : cases) EXPECT_EQ(quotedName(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace defmorph::batch
