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
  ok.changes = {{"LimitE030", "E030", {false, "150"}, {false, "99"}}};
  facts.records = {ok, failedBy("b.DEF", "Permission denied", std::nullopt),
                   failedBy("c.DEF", "Disk full", 255), failedBy("d.DEF", "Disk full", 255)};
  facts.changed = 1;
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

// No name reaches a terminal as an order to it or splits a line there.
TEST(Summary, ATerminalShowsNamesQuoted) {
  SummaryFacts facts;
  facts.outputDirectory = "out put";
  facts.sources = 1;
  facts.records = {failedBy("new\nline\x1b[31m.DEF", "Disk full", 255)};
  facts.problems = {{"shut\ttab", "Permission denied"}};
  facts.manifestProblem = "No space left on device; it holds 1 of its 3 lines, each whole";
  facts.onTerminal = true;
  EXPECT_EQ(summaryText(facts),
            "Converted 0 of 1 .DEF files into 'out put'\n"
            "Failed: 1\n"
            "  1  Disk full\n"
            "Disk full:\n"
            "  'new'$'\\n''line'$'\\033''[31m.DEF': Disk full in line 1 of module DEFMORPH at "
            "address 2000:0020 (exit status 255)\n"
            "Not searched: 1\n"
            "  'shut'$'\\t''tab': Permission denied\n"
            "The manifest is incomplete: No space left on device; it holds 1 of its 3 lines, each "
            "whole\n");
}

}  // namespace
}  // namespace defmorph::batch
