#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "layout/change_line.h"
#include "support/fault_model.h"
#include "support/run_harness.h"
#include "support/source_builder.h"

namespace defmorph::run {
namespace {

using testsupport::runConversion;
using testsupport::RunResult;
using testsupport::RunSetup;
using testsupport::SourceBuilder;

TEST(TakeSourceName, SkipsLeadingBlanksAndEndsAtCrOrNul) {
  struct Case {
    std::string tail, name;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"  conf.def", "conf.def"},
      {"conf.def extra", "conf.def extra"},
      {"conf.def  ", "conf.def  "},
      {"\tconf.def", "\tconf.def"},
      {"a.def\rb", "a.def"},
      {"a.def\0b"s, "a.def"},
      {"Caf\xE9.Def", "Caf\xE9.Def"},
      {"c:\\cfg\\x-1.def", "c:\\cfg\\x-1.def"},
  };
  for (const Case& c : cases) EXPECT_EQ(takeSourceName(c.tail), c.name) << '"' << c.tail << '"';
}

// The first `records` lines of a target whose strings hold no line end.
std::string firstRecords(const std::string& target, int records) {
  std::size_t at = 0;
  for (int i = 0; i < records; ++i) at = target.find("\r\n", at) + 2;
  return target.substr(0, at);
}

SourceBuilder sampleSource() {
  SourceBuilder builder;
  builder.items[252] = "3";
  builder.trailingList = {"one", "\"two, three\"", "four"};
  return builder;
}

RunSetup withSource(std::string bytes) {
  RunSetup setup;
  setup.source = std::move(bytes);
  return setup;
}

RunSetup withTail(std::string tail, std::string bytes) {
  RunSetup setup = withSource(std::move(bytes));
  setup.tail = std::move(tail);
  return setup;
}

TEST(Run, WritesEveryRecordAndTheListThenSaysSaved) {
  const RunResult result = runConversion(withSource(sampleSource().build()));
  EXPECT_EQ(result.status, ExitSuccess);
  EXPECT_EQ(result.report, "");
  EXPECT_EQ(testsupport::countLineEnds(result.target), 112 + 3);
  EXPECT_TRUE(result.target.starts_with("\"17.5\xE1\",\"S002\",\"S003\"\r\n"));
  EXPECT_TRUE(result.target.ends_with("\"one\"\r\n\"two, three\"\r\n\"four\"\r\n"));
  EXPECT_EQ(result.console->rowText(12).substr(0, 56),
            "Saved XOLT-PC configuration description file XOLT-PC.NEW");
  EXPECT_EQ(result.console->cursorRow(), 17);
  EXPECT_EQ(result.console->cursorColumn(), 1);
  EXPECT_TRUE(result.console->cursorVisible());
}

TEST(Run, SurplusItemsAreNeverRead) {
  SourceBuilder builder = sampleSource();
  builder.trailingList.push_back("surplus");
  builder.trailingList.push_back("1E999%");
  const RunResult result = runConversion(withSource(builder.build()));
  EXPECT_EQ(result.status, ExitSuccess);
  EXPECT_EQ(result.target, runConversion(withSource(sampleSource().build())).target);
}

// Memory for long strings that records what it is asked for, or gives none.
class CountedMemory final : public host::StringMemory {
 public:
  explicit CountedMemory(bool gives) : gives_(gives) {}
  std::span<char> map(std::size_t size) override {
    asked.push_back(size);
    if (!gives_) return {};
    bytes_.assign(size, '\0');
    return {bytes_.data(), bytes_.size()};
  }
  void unmap(std::span<char>) override { ++givenBack; }
  bool holdsValues() const {
    return std::any_of(bytes_.begin(), bytes_.end(), [](char byte) { return byte != 0; });
  }
  std::vector<std::size_t> asked;
  int givenBack = 0;

 private:
  bool gives_;
  std::vector<char> bytes_;
};

// Only a large source gets a region, no larger than its values can take;
// with it or without, the target is the same.
TEST(Run, LongStringsOfALargeSourceInOneRegion) {
  SourceBuilder longStrings = sampleSource();
  for (int element : {2, 3, 12, 13})
    longStrings.items[element] = std::string(32000, 'a' + element % 26);
  for (std::string& entry : longStrings.trailingList) entry = std::string(30000, 'l');
  const std::string large = longStrings.build();
  struct Case {
    const char* name;
    std::string source;
    bool asks;
  };
  const Case cases[] = {
      {"small source", sampleSource().build(), false},
      {"large source", large + std::string(2 << 20, ' '), true},
      {"mostly bytes no value keeps", large + std::string(40 << 20, '\0'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountedMemory refusing(false), giving(true);
    RunSetup setup = withSource(c.source);
    setup.memory = &refusing;
    const RunResult onTheHeap = runConversion(setup);
    setup.memory = &giving;
    const RunResult inTheRegion = runConversion(setup);
    ASSERT_EQ(inTheRegion.status, ExitSuccess) << inTheRegion.report;
    EXPECT_TRUE(inTheRegion.target == onTheHeap.target);
    ASSERT_EQ(giving.asked.size(), c.asks ? 1u : 0u);
    EXPECT_EQ(giving.givenBack, c.asks ? 1 : 0);
    EXPECT_EQ(giving.holdsValues(), c.asks);
    if (c.asks) {
      EXPECT_GE(giving.asked[0], std::min(c.source.size(), std::size_t{13} << 20));
      EXPECT_LE(giving.asked[0], std::size_t{14} << 20);
    }
  }
}

TEST(Run, UsageWithoutName) {
  for (const char* tail : {"", "    "}) {
    const RunResult result = runConversion(withTail(tail, "1"));
    EXPECT_EQ(result.status, ExitSuccess);
    EXPECT_EQ(result.report, "");
    EXPECT_FALSE(result.targetExists);
    EXPECT_EQ(result.console->rowText(23).substr(0, 79),
              "Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)");
  }
}

// What the rules change is told from the run that writes it, and only once
// the source has been read whole.
TEST(Run, TellsWhatTheRulesChange) {
  std::vector<std::string> told;
  RunSetup setup = withSource(sampleSource().build());
  setup.observeDerivations = [&](const layout::DerivedChange& change) {
    told.push_back(layout::changeLine(change));
  };
  const RunResult result = runConversion(setup);
  EXPECT_EQ(result.status, ExitSuccess);
  EXPECT_EQ(told, (std::vector<std::string>{
                      "E057 ColonPrefix: \"S057\" -> \"S059S057\"",
                      "E058 ColonPrefix: \"S058\" -> \"S059S058\"",
                      "E132 LimitToE069: 132 -> 69",
                      "E111 LimitToE069: 111 -> 69",
                      "E164 LimitToE069: 164 -> 69",
                  }));
  EXPECT_NE(result.target.find("\r\n\"S055\",\"S056\",\"S059S057\",\"S059S058\"\r\n"),
            std::string::npos);

  told.clear();
  const std::string full = sampleSource().build();
  setup.source = full.substr(0, full.find("S057"));
  EXPECT_EQ(runConversion(setup).status, ExitFailure);
  EXPECT_TRUE(told.empty());
}

// Failures before the target is created leave an existing one as it was.
TEST(Run, FailuresBeforeWritingKeepTheTarget) {
  const std::string full = sampleSource().build();
  SourceBuilder shortList = sampleSource();
  shortList.trailingList.pop_back();
  struct Case {
    const char* name;
    RunSetup setup;
    std::string report;
  };
  RunSetup missing;
  missing.hasSource = false;
  RunSetup narrow = withSource(full);
  narrow.consoleSize = {79, 25};
  SourceBuilder overflowing;
  overflowing.items[7] = "1E39";
  const Case cases[] = {
      {"missing source", missing, testsupport::reportLine("File not found", {9002, "2000:0010"})},
      {"tab before the name", withTail("\tSOURCE.DEF", full),
       testsupport::reportLine("Bad file name", {9002, "2000:0010"})},
      {"other drive", withTail("A:SOURCE.DEF", full),
       testsupport::reportLine("Device unavailable", {9002, "2000:0010"})},
      {"source ends before E058", withSource(full.substr(0, full.find("S057") + 4)),
       testsupport::reportLine("Input past end of file", {58, "2000:0020"})},
      {"list shorter than its count", withSource(shortList.build()),
       testsupport::reportLine("Input past end of file", {503, "2000:0030"})},
      {"empty source", withSource(""),
       testsupport::reportLine("Input past end of file", {1, "2000:0020"})},
      {"number overflows", withSource(overflowing.build()),
       testsupport::reportLine("Overflow", {7, "2000:0020"})},
      {"console too narrow", narrow,
       testsupport::reportLine("Illegal function call", {9001, "1000:0010"})},
  };
  for (Case c : cases) {
    c.setup.existingTarget = "old target\r\n";
    c.setup.hasExistingTarget = true;
    const RunResult result = runConversion(c.setup);
    EXPECT_EQ(result.status, ExitFailure) << c.name;
    EXPECT_EQ(result.report, c.report) << c.name;
    EXPECT_EQ(result.target, "old target\r\n") << c.name;
    EXPECT_EQ(result.keyWaits, 0) << c.name;
  }
}

TEST(Run, ReadOnlyTargetIsRefusedAfterReading) {
  RunSetup setup = withSource(sampleSource().build());
  setup.existingTarget = "kept";
  setup.hasExistingTarget = setup.readOnlyTarget = true;
  const RunResult result = runConversion(setup);
  EXPECT_EQ(result.status, ExitFailure);
  EXPECT_EQ(result.report, testsupport::reportLine("Path/File access error", {9004, "3000:0010"}));
  EXPECT_EQ(result.target, "kept");
  EXPECT_EQ(result.console->rowText(23).substr(14, 21), "Reading Data Elements");
}

// A failure while building a record comes after the records before it were
// handed over and before any byte of its own; the file keeps them.
TEST(Run, FailuresWhileWritingKeepWhatWasWritten) {
  const std::string complete = runConversion(withSource(sampleSource().build())).target;
  struct Case {
    const char* name;
    std::map<int, std::string> items;
    std::string report;
    int recordsKept;
  };
  const std::string longText(32766, 'x');
  const Case cases[] = {
      {"R015 overflows",
       {{46, "1E309"}},
       testsupport::reportLine("Overflow", {1015, "3000:0030"}),
       14},
      {"R015 suffix fails",
       {{47, "\"1.5%\""}},
       testsupport::reportLine("Type mismatch", {1015, "3000:0030"}),
       14},
      {"R103 join too long",
       {{156, longText}, {157, longText}},
       testsupport::reportLine("Illegal function call", {1103, "3000:0030"}),
       102},
      // The mark after E155's head counts: 1 + 32,766 + 1 bytes.
      {"R103 one byte over",
       {{155, ""}, {156, longText}, {157, "y"}, {158, ""}, {159, ""}, {178, ""}},
       testsupport::reportLine("Illegal function call", {1103, "3000:0030"}),
       102},
      {"colon prefix too long",
       {{57, longText}, {59, longText}},
       testsupport::reportLine("Illegal function call", {9005, "3000:0020"}),
       0},
  };
  for (const Case& c : cases) {
    SourceBuilder builder = sampleSource();
    for (const auto& [element, item] : c.items) builder.items[element] = item;
    RunSetup setup = withSource(builder.build());
    setup.existingTarget = "old";
    setup.hasExistingTarget = true;
    const RunResult result = runConversion(setup);
    EXPECT_EQ(result.status, ExitFailure) << c.name;
    EXPECT_EQ(result.report, c.report) << c.name;
    EXPECT_EQ(testsupport::countLineEnds(result.target), c.recordsKept) << c.name;
    if (c.recordsKept <= 14) {
      EXPECT_EQ(result.target, firstRecords(complete, c.recordsKept)) << c.name;
    }
  }
}

// Hand-overs made before a failure of the run's own still wait for the
// host; one of them failing came first and is the failure reported, in the
// record that made it.
TEST(Run, WaitingHandOverFailsBeforeALaterFailure) {
  SourceBuilder builder = sampleSource();
  builder.items[2] = std::string(2000, 'a');  // R001's second item
  builder.items[46] = "1E309";                // R015 overflows
  struct Case {
    const char* name;
    int failingWrite;  // 0: none
    std::string report;
    std::size_t kept;  // bytes of R001 in the target
  };
  const Case cases[] = {
      {"no write fails", 0, testsupport::reportLine("Overflow", {1015, "3000:0030"}), 2015},
      {"first hand-over fails", 1, testsupport::reportLine("Device fault", {1001, "3000:0030"}), 0},
      {"second hand-over fails", 2, testsupport::reportLine("Device fault", {1001, "3000:0030"}),
       512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::FaultyFiles files;
    if (c.failingWrite > 0) files.failAt(testsupport::HostCall::Write, c.failingWrite, EIO);
    const RunResult result = runConversion(withSource(builder.build()), files);
    EXPECT_EQ(result.status, ExitFailure);
    EXPECT_EQ(result.report, c.report);
    EXPECT_GE(result.target.size(), c.kept);
    if (c.failingWrite > 0) {
      EXPECT_EQ(result.target.size(), c.kept);
    }
  }
}

TEST(Run, DiskFullKeepsTheStoredBytes) {
  const std::string complete = runConversion(withSource(sampleSource().build())).target;
  testsupport::FaultyFiles files;
  files.shortWriteAt(2, 100);
  const RunResult result = runConversion(withSource(sampleSource().build()), files);
  EXPECT_EQ(result.status, ExitFailure);
  EXPECT_TRUE(result.report.starts_with("\r\nDisk full in line 10")) << result.report;
  EXPECT_EQ(result.target, complete.substr(0, 512 + 100));
}

TEST(Run, ReportAtTheConsoleWaitsForAKey) {
  RunSetup setup;
  setup.hasSource = false;
  setup.atConsole = true;
  const RunResult result = runConversion(setup);
  EXPECT_EQ(result.report, testsupport::reportLine("File not found", {9002, "2000:0010"}) +
                               "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(result.keyWaits, 1);
}

}  // namespace
}  // namespace defmorph::run
