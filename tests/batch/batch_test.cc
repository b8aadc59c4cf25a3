#include "batch/batch.h"

#include <gtest/gtest.h>

#include "batch/manifest.h"
#include "support/fake_batch_host.h"

namespace defmorph::batch {
namespace {

using testsupport::FakeBatchHost;

BatchOptions optionsWith(bool resume = false) {
  BatchOptions options;
  options.jobs = 3;
  options.resume = resume;
  options.sourceTree = "src";
  options.outputDirectory = "out";
  return options;
}

TEST(Batch, FailuresStopNothingAndEachHasItsReason) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", "A"}, {"b.DEF", "B"}, {"c.DEF", "C"}, {"d.DEF", "D"}};
  host.unreadable = {"b.DEF"};
  host.failing = {"c.DEF"};
  EXPECT_EQ(runBatch(optionsWith(), host), BatchFailures);
  EXPECT_EQ(host.converted, (std::set<std::string>{"a.DEF", "c.DEF", "d.DEF"}));
  EXPECT_EQ(host.errors, "defmorph-batch: b.DEF: Permission denied\n");
  EXPECT_TRUE(host.said.starts_with("Converted 2 of 4 .DEF files into out\n")) << host.said;
  const auto earlier = readManifest(host.outputs["manifest.jsonl"]);
  EXPECT_EQ(earlier.size(), 4u);
  EXPECT_TRUE(earlier.at("d.DEF"));
  EXPECT_FALSE(earlier.at("c.DEF"));
}

// A second run with --resume converts again exactly what is not as the
// manifest left it.
TEST(Batch, ResumeSkipsOnlyWhatIsUnchanged) {
  FakeBatchHost host;
  host.sources = {{"same.DEF", "1"}, {"edited.DEF", "2"}, {"tampered.DEF", "3"},
                  {"lost.DEF", "4"}, {"failed.DEF", "5"}, {"gone.DEF", "6"}};
  host.failing = {"failed.DEF"};
  ASSERT_EQ(runBatch(optionsWith(), host), BatchFailures);

  host.sources["edited.DEF"] = "2 edited";
  host.outputs["tampered.DEF/XOLT-PC.NEW"] = "other bytes";
  host.outputs.erase("lost.DEF/XOLT-PC.NEW");
  host.sources.erase("gone.DEF");
  host.failing.clear();
  host.converted.clear();
  host.said.clear();
  EXPECT_EQ(runBatch(optionsWith(true), host), BatchConverted);
  EXPECT_EQ(host.converted,
            (std::set<std::string>{"edited.DEF", "tampered.DEF", "lost.DEF", "failed.DEF"}));
  EXPECT_NE(host.said.find("Of them, 1 skipped"), std::string::npos) << host.said;
  EXPECT_NE(host.said.find("Folders kept whose source is gone: 1\n  gone.DEF\n"), std::string::npos)
      << host.said;

  // Without --resume everything is converted again.
  host.converted.clear();
  EXPECT_EQ(runBatch(optionsWith(), host), BatchConverted);
  EXPECT_EQ(host.converted.size(), host.sources.size());
}

TEST(Batch, AStopBeforeTheStartConvertsNothing) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", "A"}, {"b.DEF", "B"}};
  host.stop = true;
  EXPECT_EQ(runBatch(optionsWith(), host), BatchInterrupted);
  EXPECT_TRUE(host.converted.empty());
  EXPECT_TRUE(host.said.starts_with("Interrupted after 0 of 2 .DEF files\n")) << host.said;
  EXPECT_NE(host.outputs["manifest.jsonl"].find(R"("not_started":2)"), std::string::npos);
}

TEST(Batch, AStopAfterTheLastSourceCutsNothingShort) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", "A"}, {"b.DEF", "B"}};
  host.stopAfterLast = true;
  EXPECT_EQ(runBatch(optionsWith(), host), BatchConverted);
  EXPECT_TRUE(host.said.starts_with("Converted 2 of 2 .DEF files into out\n")) << host.said;
}

}  // namespace
}  // namespace defmorph::batch
