#include "batch/audit.h"

#include <gtest/gtest.h>

#include "support/source_builder.h"

namespace defmorph::batch {
namespace {

std::string changesOf(const Audit& audit) {
  std::string text;
  for (const ValueChange& c : audit.changes)
    text += c.rule + " " + c.element + " " + c.before + " -> " + c.after + "; ";
  return text;
}

// A source the rules leave alone, then one value at a time that each rule
// changes.
TEST(Audit, EachRuleOnTheSourceItHits) {
  const std::map<int, std::string> calm = {
      {30, "50"}, {57, "\"A:DATA\""}, {58, "\"B:WORK\""}, {59, "\"C:\""}, {69, "500"}};
  const struct {
    const char* name;
    std::map<int, std::string> items;
    const char* changes;
  } cases[] = {
      {"nothing to change", {}, ""},
      {"E030 above 99", {{30, "150"}}, "LimitE030 E030 150 -> 99; "},
      {"E030 of 99.5", {{30, "99.5"}}, "LimitE030 E030 99.5 -> 99; "},
      {"E057 and E058 without a colon",
       {{57, "\"\\DATA\""}, {58, "\"WORK\""}},
       R"(ColonPrefix E057 "\\DATA" -> "C:\\DATA"; ColonPrefix E058 "WORK" -> "C:WORK"; )"},
      {"E132, E111, E164 above E069",
       {{69, "100"}},
       "LimitToE069 E132 132 -> 100; LimitToE069 E111 111 -> 100; LimitToE069 E164 164 -> 100; "},
      {"empty E168", {{168, "\"\""}}, "DefaultE107 E107 107 -> 32767; "},
      {"a fraction below one",
       {{30, "150"}, {69, "0.5"}, {132, "1"}, {111, "0"}, {164, "0"}},
       "LimitE030 E030 150 -> 99; LimitToE069 E132 1 -> 0.5; "},
  };
  for (const auto& c : cases) {
    testsupport::SourceBuilder source;
    source.items = calm;
    for (const auto& [element, item] : c.items) source.items[element] = item;
    const Audit audit = auditSource(source.build());
    EXPECT_EQ(audit.failure, "") << c.name;
    EXPECT_EQ(changesOf(audit), c.changes) << c.name;
  }
}

TEST(Audit, ASourceThatDoesNotReadHasNoChanges) {
  testsupport::SourceBuilder source;
  source.items[30] = "150";
  const std::string whole = source.build();
  const Audit audit = auditSource(whole.substr(0, whole.size() / 2));
  EXPECT_EQ(audit.failure, "Input past end of file");
  EXPECT_TRUE(audit.changes.empty());
}

}  // namespace
}  // namespace defmorph::batch
