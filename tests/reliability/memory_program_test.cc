// Strings as long as items may be, everywhere at once: every string element
// and 99 list entries of 32,766 bytes convert whole, with the joins kept at
// their own limit of 32,767 bytes. And memory that runs out for real ends
// the run with its report, never with a crash.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>

#include "layout/source_layout.h"
#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/limited_program.h"
#include "support/run_harness.h"
#include "support/source_builder.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

constexpr std::size_t ItemLimit = 32766;
constexpr std::size_t JoinLimit = 32767;

// `length` bytes that begin with `tag` and can stand unquoted.
std::string filled(const std::string& tag, std::size_t length, char filler) {
  std::string text = tag;
  text.resize(length, filler);
  return text;
}

TEST(Memory, LongestStringsEverywhere) {
  SourceBuilder builder;
  std::map<int, std::string> strings;
  for (const layout::SourceGroup& group : layout::SourceLayout) {
    int element = group.first;
    for (const char kind : group.kinds) {
      if (kind == 'S')
        strings[element] = filled("E" + std::to_string(element) + "-", ItemLimit,
                                  static_cast<char>('a' + element % 26));
      ++element;
    }
  }
  strings[1] = filled("E1-", ItemLimit - 4, 'p') + "Pelk";
  // A colon anywhere keeps E059 from being put in front.
  strings[57][ItemLimit / 2] = ':';
  strings[58][ItemLimit - 1] = ':';
  // The R103 join: 17 bytes of E155 and a mark, E156, E157, E178, E158 and
  // 7 bytes of E159, exactly at its limit.
  strings[156] = filled("E156-", JoinLimit - 18 - 3 - 7, 'v');
  strings[157] = "x";
  strings[178] = "y";
  strings[158] = "z";
  for (const auto& [element, text] : strings) builder.items[element] = text;
  builder.items[252] = "99";
  for (int entry = 1; entry <= 99; ++entry)
    builder.trailingList.push_back(
        filled("L" + std::to_string(entry) + "-", ItemLimit, static_cast<char>('A' + entry % 26)));

  const RunResult result = conversionOf(builder.build());
  ASSERT_EQ(result.status, 0) << result.report;
  const std::string& target = result.target;
  const auto quoted = [](const std::string& text) { return '"' + text + '"'; };

  // Used only through a rule, or not at all: these never stand whole.
  const std::set<int> notWhole{1, 24, 46, 47, 155, 159, 169, 170, 175, 296};
  for (const auto& [element, text] : strings) {
    const bool whole = target.find(quoted(text)) != std::string::npos;
    EXPECT_EQ(whole, !notWhole.contains(element)) << "E" << element;
  }
  const std::string head17 = strings[155].substr(0, 17) + '\xFA';
  const std::string head7 = strings[159].substr(0, 7);
  EXPECT_NE(target.find(",\"" + head17 + "\"\r\n"), std::string::npos) << "R053";
  EXPECT_NE(target.find("\r\n\"" + head7 + "\"\r\n"), std::string::npos) << "R055";
  const std::string join = head17 + strings[156] + "xyz" + head7;
  ASSERT_EQ(join.size(), JoinLimit);
  EXPECT_NE(target.find(",\"" + join + "\"\r\n"), std::string::npos) << "R103";

  std::string list;
  for (const std::string& entry : builder.trailingList) list += quoted(entry) + "\r\n";
  EXPECT_TRUE(target.ends_with(list));
}

// Under address space limits from too small to load the program up to
// enough, a source of 99 long list entries either converts whole or fails
// with "Out of string space" while the values are read or "Out of memory"
// for the target's buffer, the old target kept either way; nothing in
// between, and the lack of memory is met at least once.
TEST(Memory, AddressSpaceRunsOut) {
  if (Sanitized) GTEST_SKIP() << "the sanitizers reserve more address space than any limit allows";
  SourceBuilder builder;
  builder.items[252] = "99";
  for (int entry = 1; entry <= 99; ++entry)
    builder.trailingList.push_back(std::string(ItemLimit, static_cast<char>('a' + entry % 26)));
  const std::string source = builder.build();
  const std::regex report(
      "\r\n(Out of string space in line \\d+ of module DEFMORPH at address 2000:00[23]0|"
      "Out of memory in line 9004 of module DEFMORPH at address 3000:0010)\r\n");

  int outOfSpace = 0, converted = 0;
  std::string whole;
  for (rlim_t limit = 4 << 20; limit <= 64 << 20 && converted < 2; limit += 512 << 10) {
    TempDirectory directory;
    directory.write("SOURCE.DEF", source);
    directory.write("XOLT-PC.NEW", OldTarget);
    const ProgramResult result =
        runLimitedProgram(directory.path(), {"source.def"}, {RLIMIT_AS, limit});
    const std::string target = directory.read("XOLT-PC.NEW");
    const std::string label = "limit " + std::to_string(limit >> 10) + " KiB";
    if (result.status == 127) {
      // The loader could not map the program: it never ran.
      EXPECT_EQ(outOfSpace + converted, 0) << label << ": more memory, less success";
      EXPECT_EQ(target, OldTarget) << label;
    } else if (result.status == 255) {
      ++outOfSpace;
      EXPECT_EQ(converted, 0) << label << ": more memory, less success";
      EXPECT_TRUE(std::regex_match(result.output, report)) << label << ": " << result.output;
      EXPECT_EQ(target, OldTarget) << label;
    } else {
      ++converted;
      EXPECT_EQ(result.status, 0) << label;
      if (whole.empty()) whole = target;
      EXPECT_TRUE(target == whole) << label;
      EXPECT_TRUE(target.ends_with('"' + builder.trailingList.back() + "\"\r\n")) << label;
    }
    EXPECT_EQ(directory.read("SOURCE.DEF"), source) << label;
  }
  EXPECT_GT(outOfSpace, 0);
  EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace defmorph
