#include "batch/batch.h"

#include <gtest/gtest.h>

#include "batch/json.h"
#include "batch/manifest.h"
#include "batch/sha256.h"
#include "support/fake_batch_host.h"
#include "support/fixtures.h"
#include "support/run_harness.h"

namespace defmorph::batch {
namespace {

using testsupport::FakeBatchHost;
using testsupport::sampleSource;

BatchOptions optionsWith(bool resume = false, int jobs = 3) {
  BatchOptions options;
  options.jobs = jobs;
  options.resume = resume;
  options.sourceTree = "src";
  options.outputDirectory = "out";
  return options;
}

// A source cut short: it fails while it is read.
std::string shortSource() { return sampleSource().substr(0, 800); }

const SourceRecord& recordOf(const EarlierManifest& manifest, const std::string& path) {
  return manifest.at(path).record;
}

TEST(Batch, EachSourceConvertsAsTheSingleRunDoesAndFailuresStopNothing) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", sampleSource()},
                  {"b.DEF", sampleSource()},
                  {"c.DEF", shortSource()},
                  {"d.DEF", testsupport::failsWhileWritingSource()}};
  host.unreadable = {"b.DEF"};
  EXPECT_EQ(runBatch(optionsWith(), host), BatchFailures);
  EXPECT_EQ(host.errors, "defmorph-batch: b.DEF: Permission denied\n");
  EXPECT_TRUE(host.said.starts_with("Converted 1 of 4 .DEF files into out\n")) << host.said;

  const testsupport::RunResult alone = testsupport::conversionOf(sampleSource());
  EXPECT_EQ(host.outputs.at("a.DEF/XOLT-PC.NEW"), alone.target);
  const EarlierManifest manifest = readManifest(host.outputs.at("manifest.jsonl"));
  ASSERT_EQ(manifest.size(), 4u);
  const SourceRecord& a = recordOf(manifest, "a.DEF");
  EXPECT_EQ(a.outcome, Outcome::Converted);
  EXPECT_EQ(a.sourceBytes, sampleSource().size());
  EXPECT_EQ(a.sourceSha256, sha256Hex(sampleSource()));
  EXPECT_EQ(a.targetBytes, alone.target.size());
  EXPECT_EQ(a.targetSha256, sha256Hex(alone.target));
  EXPECT_EQ(a.exitStatus, 0);
  ASSERT_FALSE(a.changes.empty());
  EXPECT_EQ(a.changes[0], (ValueChange{"LimitE030", "E030", {false, "150"}, {false, "99"}}));

  const SourceRecord& b = recordOf(manifest, "b.DEF");
  EXPECT_EQ(b.failure, "Permission denied");
  EXPECT_FALSE(b.exitStatus) << "the run never started";

  // Each failure as the single run reports it, its log and partial target
  // kept apart.
  for (const char* path : {"c.DEF", "d.DEF"}) {
    const testsupport::RunResult failed = testsupport::conversionOf(host.sources.at(path));
    const SourceRecord& record = recordOf(manifest, path);
    EXPECT_EQ(record.outcome, Outcome::Failed) << path;
    EXPECT_EQ(record.exitStatus, 255) << path;
    EXPECT_EQ("\r\n" + record.report + "\r\n", failed.report) << path;
    EXPECT_TRUE(record.changes.empty()) << path;
    EXPECT_EQ(host.outputs.at(std::string(path) + "/defmorph.log"), failed.report) << path;
    EXPECT_FALSE(host.outputs.contains(std::string(path) + "/XOLT-PC.NEW")) << path;
  }
  EXPECT_EQ(recordOf(manifest, "d.DEF").failureLine, 1015u);
  EXPECT_EQ(host.outputs.at("d.DEF/XOLT-PC.NEW.failed"),
            testsupport::conversionOf(testsupport::failsWhileWritingSource()).target);
}

// Many conversions side by side, large sources among them (each with a
// string region of its own), each giving what it gives alone.
TEST(Batch, ConversionsSideBySideShareNothing) {
  FakeBatchHost host;
  std::map<std::string, testsupport::RunResult> alone;
  for (int i = 0; i < 48; ++i) {
    testsupport::SourceBuilder builder;
    builder.items[30] = std::to_string(90 + i);
    builder.items[57] =
        "\"" + std::string(static_cast<std::size_t>(i % 4 == 0 ? 30000 : i), 'x') + "\"";
    for (int entry = 0; entry < (i % 4 == 0 ? 99 : i % 7); ++entry)
      builder.trailingList.push_back("\"" + std::string(i % 4 == 0 ? 3000 : 5, 'a' + i % 26) +
                                     "\"");
    const std::string path = "s" + std::to_string(i) + ".DEF";
    host.sources[path] = i % 11 == 5 ? builder.build().substr(0, 600) : builder.build();
    alone[path] = testsupport::conversionOf(host.sources[path]);
  }
  EXPECT_EQ(runBatch(optionsWith(false, 8), host), BatchFailures);
  for (const auto& [path, run] : alone) {
    const std::string kept = path + (run.status == 0 ? "/XOLT-PC.NEW" : "/XOLT-PC.NEW.failed");
    EXPECT_EQ(host.outputs.contains(kept), run.targetExists) << path;
    if (run.targetExists) {
      EXPECT_EQ(host.outputs[kept], run.target) << path;
    }
  }
}

// A second run with --resume converts again exactly what is not as the
// manifest left it, and keeps the records of what it did not reach.
TEST(Batch, ResumeSkipsOnlyWhatIsUnchanged) {
  FakeBatchHost host;
  for (const char* path :
       {"same.DEF", "edited.DEF", "tampered.DEF", "lost.DEF", "failed.DEF", "gone.DEF"})
    host.sources[path] = sampleSource();
  host.sources["failed.DEF"] = shortSource();
  ASSERT_EQ(runBatch(optionsWith(), host), BatchFailures);
  const std::string first = host.outputs.at("manifest.jsonl");

  host.sources["edited.DEF"] = sampleSource() + "\r\n";
  host.sources["failed.DEF"] = sampleSource();
  host.outputs["tampered.DEF/XOLT-PC.NEW"] = "other bytes";
  host.outputs.erase("lost.DEF/XOLT-PC.NEW");
  host.sources.erase("gone.DEF");
  host.opened.clear();
  host.said.clear();
  EXPECT_EQ(runBatch(optionsWith(true), host), BatchConverted);
  EXPECT_EQ(host.opened,
            (std::set<std::string>{"edited.DEF", "tampered.DEF", "lost.DEF", "failed.DEF"}));
  EXPECT_NE(host.said.find("Of them, 1 skipped"), std::string::npos) << host.said;
  EXPECT_NE(host.said.find("Folders kept whose source is gone: 1\n  gone.DEF\n"), std::string::npos)
      << host.said;
  const EarlierManifest resumed = readManifest(host.outputs.at("manifest.jsonl"));
  EXPECT_EQ(resumed.size(), 5u) << "the gone source's record goes";
  const SourceRecord& same = recordOf(resumed, "same.DEF");
  EXPECT_EQ(same.outcome, Outcome::Skipped);
  EXPECT_EQ(same.changes, recordOf(readManifest(first), "same.DEF").changes);

  // Stopped before it converts anything, a resume loses none of it.
  const std::string whole = host.outputs.at("manifest.jsonl");
  host.signal = 2;
  EXPECT_EQ(runBatch(optionsWith(true), host), StoppedBySignal + 2);
  const std::string stopped = host.outputs.at("manifest.jsonl");
  EXPECT_EQ(stopped.substr(0, stopped.rfind("{\"run\"")), whole.substr(0, whole.rfind("{\"run\"")));
  EXPECT_NE(stopped.find(R"({"run":"interrupted","sources":5,)"), std::string::npos) << stopped;
  host.signal = 0;

  // Without --resume everything is converted again.
  host.opened.clear();
  EXPECT_EQ(runBatch(optionsWith(), host), BatchConverted);
  EXPECT_EQ(host.opened.size(), host.sources.size());
}

TEST(Batch, StopSignals) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", sampleSource()}, {"b.DEF", sampleSource()}, {"c.DEF", sampleSource()}};
  host.signal = 2;
  EXPECT_EQ(runBatch(optionsWith(), host), 130) << "128 + SIGINT";
  EXPECT_TRUE(host.opened.empty());
  EXPECT_TRUE(host.said.starts_with("Interrupted after 0 of 3 .DEF files\n")) << host.said;
  EXPECT_NE(host.outputs["manifest.jsonl"].find(R"("not_started":3)"), std::string::npos);

  // SIGTERM once the last one started cuts nothing short.
  host.signal = 0;
  host.signalAfter = 3;
  EXPECT_EQ(runBatch(optionsWith(false, 1), host), BatchConverted);

  // Once the second started: the third never does.
  host.signal = 0;
  host.signalAfter = 2;
  host.opened.clear();
  EXPECT_EQ(runBatch(optionsWith(false, 1), host), 143) << "128 + SIGTERM";
  EXPECT_EQ(host.opened.size(), 2u);
}

TEST(Batch, AShortManifestIsCutToWholeLinesAndTold) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", sampleSource()}, {"b.DEF", sampleSource()}};
  host.manifestRoom = 900;
  EXPECT_EQ(runBatch(optionsWith(), host), BatchFailures);
  const std::string manifest = host.outputs.at("manifest.jsonl");
  EXPECT_TRUE(manifest.empty() || manifest.back() == '\n');
  EXPECT_EQ(readManifest(manifest).size(), manifest.empty() ? 0u : 1u);
  EXPECT_NE(host.errors.find("out/manifest.jsonl: No space left on device; it holds 1 of its 3 "
                             "lines, each whole\n"),
            std::string::npos)
      << host.errors;
  EXPECT_NE(host.said.find("The manifest is incomplete: No space left on device"),
            std::string::npos)
      << host.said;
}

TEST(Batch, LostOutputIsAFailure) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", sampleSource()}};
  host.outputRefused = true;
  EXPECT_EQ(runBatch(optionsWith(), host), BatchFailures);
  EXPECT_EQ(host.errors, "defmorph-batch: standard output: No space left on device\n");
  BatchOptions dry = optionsWith();
  dry.dryRun = true;
  host.errors.clear();
  EXPECT_EQ(runBatch(dry, host), BatchFailures);
  EXPECT_EQ(host.errors, "defmorph-batch: standard output: No space left on device\n");
}

// A dry run converts in memory: it finds the failures of writing as a
// real run does, and writes nothing.
TEST(Batch, ADryRunListsWhatARealRunWouldFind) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", sampleSource()},
                  {"c.DEF", shortSource()},
                  {"d.DEF", testsupport::failsWhileWritingSource()}};
  BatchOptions dry = optionsWith();
  dry.dryRun = true;
  EXPECT_EQ(runBatch(dry, host), BatchFailures);
  EXPECT_TRUE(host.outputs.empty());
  const std::string report =
      testsupport::conversionOf(testsupport::failsWhileWritingSource()).report.substr(2);
  EXPECT_NE(host.said.find("a.DEF: LimitE030 E030 150 -> 99\n"), std::string::npos) << host.said;
  EXPECT_NE(host.said.find("d.DEF: would fail: " + report.substr(0, report.size() - 2) + "\n"),
            std::string::npos)
      << host.said;
  EXPECT_NE(host.said.find("c.DEF: would fail: Input past end of file in line "),
            std::string::npos);
  EXPECT_TRUE(host.said.ends_with(
      "Would convert 1 of 3 .DEF files into out; the rules would change values in 1 of them\n"))
      << host.said;
}

// A list converts what it names; the records of the sources an earlier
// run converted and the list leaves out stay.
TEST(Batch, AListKeepsTheRecordsOfWhatItLeavesOut) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", sampleSource()}, {"b.DEF", sampleSource()}, {"c.DEF", sampleSource()}};
  ASSERT_EQ(runBatch(optionsWith(), host), BatchConverted);
  const EarlierManifest first = readManifest(host.outputs.at("manifest.jsonl"));
  BatchOptions listed = optionsWith();
  listed.filesFrom = "list";
  host.listed = {"b.DEF"};
  host.opened.clear();
  host.said.clear();
  EXPECT_EQ(runBatch(listed, host), BatchConverted);
  EXPECT_EQ(host.opened, (std::set<std::string>{"b.DEF"}));
  EXPECT_TRUE(host.said.starts_with("Converted 1 of 1 .DEF files into out\n")) << host.said;
  const EarlierManifest after = readManifest(host.outputs.at("manifest.jsonl"));
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.at("a.DEF").line, first.at("a.DEF").line);
  EXPECT_EQ(after.at("c.DEF").line, first.at("c.DEF").line);
}

// A tree emptied since: the manifest no longer claims the earlier run.
TEST(Batch, AnEmptiedTreeLeavesAManifestOfNothing) {
  FakeBatchHost host;
  host.sources = {{"a.DEF", sampleSource()}};
  ASSERT_EQ(runBatch(optionsWith(), host), BatchConverted);
  host.sources.clear();
  host.said.clear();
  EXPECT_EQ(runBatch(optionsWith(true), host), BatchConverted);
  EXPECT_EQ(host.said, "No .DEF files under src\nFolders kept whose source is gone: 1\n  a.DEF\n");
  const std::string manifest = host.outputs.at("manifest.jsonl");
  EXPECT_TRUE(manifest.starts_with(R"({"run":"finished","sources":0,)")) << manifest;
}

}  // namespace
}  // namespace defmorph::batch
