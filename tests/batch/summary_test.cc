#include "batch/summary.h"

#include <gtest/gtest.h>

namespace defmorph::batch {
namespace {

SourceRecord failedBy(std::string path, std::string failure, std::optional<int> status) {
  SourceRecord record;
  record.path = std::move(path);
  record.failure = failure;
  if (status) record.report = failure + " in line 1 of module DEFMORPH at address 2000:0020";
  record.exitStatus = status;
  return record;
}

TEST(Summary, FailuresByKindMostFirst) {
  SummaryFacts facts;
  facts.outputDirectory = "out";
  facts.sources = 4;
  SourceRecord ok;
  ok.path = "a.DEF";
  ok.outcome = Outcome::Converted;
  ok.changes = {{"LimitE030", "E030", "150", "99"}};
  facts.records = {ok, failedBy("b.DEF", "Permission denied", std::nullopt),
                   failedBy("c.DEF", "Disk full", 255), failedBy("d.DEF", "Disk full", 255)};
  facts.goneSources = {"old.DEF"};
  EXPECT_EQ(
      summaryText(facts),
      "Converted 1 of 4 .DEF files into out\n"
      "Values changed by the conversion rules in 1 of them (see out/manifest.jsonl)\n"
      "Failed: 3\n"
      "  2  Disk full\n"
      "  1  Permission denied\n"
      "Disk full:\n"
      "  c.DEF: Disk full in line 1 of module DEFMORPH at address 2000:0020 (exit status 255)\n"
      "  d.DEF: Disk full in line 1 of module DEFMORPH at address 2000:0020 (exit status 255)\n"
      "Permission denied:\n"
      "  b.DEF: Permission denied\n"
      "Folders kept whose source is gone: 1\n"
      "  old.DEF\n");
}

TEST(Summary, ATerminalShowsTheFirstOfEachKind) {
  SummaryFacts facts;
  facts.outputDirectory = "out";
  facts.sources = FailuresShownPerKind + 5;
  for (std::size_t i = 0; i < facts.sources; ++i)
    facts.records.push_back(failedBy("s" + std::to_string(i) + ".DEF", "Disk full", 255));
  for (const bool terminal : {false, true}) {
    facts.onTerminal = terminal;
    const std::string text = summaryText(facts);
    EXPECT_EQ(text.find("s24.DEF") != text.npos, !terminal);
    EXPECT_EQ(text.find("  and 5 more, each in out/manifest.jsonl\n") != text.npos, terminal);
  }
  facts.interrupted = true;
  EXPECT_TRUE(summaryText(facts).starts_with("Interrupted after 25 of 25 .DEF files\n"));
}

}  // namespace
}  // namespace defmorph::batch
