// The audit through the built programs: sources made to hit each rule are
// converted by defmorph-batch, and its manifest and dry run name exactly
// the values each rule changed.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "batch/manifest.h"
#include "support/source_builder.h"
#include "support/temp_directory.h"

namespace defmorph::batch {
namespace {

std::string outputOf(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, n);
  ::pclose(pipe);
  return output;
}

TEST(AuditProgram, EachRuleAsTheManifestAndTheDryRunTellIt) {
  const std::map<int, std::string> calm = {
      {30, "50"}, {57, "\"A:DATA\""}, {58, "\"B:WORK\""}, {59, "\"C:\""}, {69, "500"}};
  const struct {
    const char* name;
    std::map<int, std::string> items;
    const char* changes;
  } cases[] = {
      {"CALM", {}, ""},
      {"E030", {{30, "150"}}, "LimitE030 E030 150 -> 99; "},
      {"NINE", {{30, "100.000015"}}, "LimitE030 E030 100.000015 -> 99; "},
      {"COLON", {{58, "\"WORK\""}}, "ColonPrefix E058 \"WORK\" -> \"C:WORK\"; "},
      {"E069", {{69, "140"}}, "LimitToE069 E164 164 -> 140; "},
      {"E107", {{168, "\"\""}}, "DefaultE107 E107 107 -> 32767; "},
  };
  testsupport::TempDirectory work;
  ASSERT_EQ(::mkdir(work.pathOf("src").c_str(), 0777), 0);
  for (const auto& c : cases) {
    testsupport::SourceBuilder source;
    source.items = calm;
    for (const auto& [element, item] : c.items) source.items[element] = item;
    work.write(std::string("src/") + c.name + ".DEF", source.build());
  }
  const std::string batch = std::string(DEFMORPH_BATCH_BINARY);
  const std::string dryRun =
      outputOf(batch + " -n " + work.pathOf("src") + " " + work.pathOf("out"));
  EXPECT_NE(dryRun.find("E107.DEF: DefaultE107 E107 107 -> 32767\n"), std::string::npos) << dryRun;
  EXPECT_NE(dryRun.find("NINE.DEF: LimitE030 E030 100.000015 -> 99\n"), std::string::npos)
      << dryRun;
  EXPECT_EQ(dryRun.find("CALM.DEF"), std::string::npos) << dryRun;

  outputOf(batch + " " + work.pathOf("src") + " " + work.pathOf("out"));
  const std::string manifest = work.read("out/manifest.jsonl");
  // Nine digits, the ones that read back to the single-precision value.
  EXPECT_NE(manifest.find(R"("before":100.000015,"after":99)"), std::string::npos) << manifest;
  std::map<std::string, std::string> changes;
  for (const auto& [path, earlier] : readManifest(manifest)) {
    EXPECT_EQ(earlier.record.outcome, Outcome::Converted) << path;
    for (const ValueChange& change : earlier.record.changes)
      changes[path] += change.rule + " " + change.element + " " + shownValue(change.before) +
                       " -> " + shownValue(change.after) + "; ";
  }
  for (const auto& c : cases) EXPECT_EQ(changes[std::string(c.name) + ".DEF"], c.changes) << c.name;
}

}  // namespace
}  // namespace defmorph::batch
