// The manifest, OUT_DIR/manifest.jsonl: one JSON object per line, one per
// source in the order of their paths, then one per folder that could not
// be searched, then one for the run. A string that is not UTF-8 has its
// bytes beside it in hexadecimal, under its name and "_hex".
//   {"path":"north/A.DEF","source_bytes":2104,"source_sha256":"9f...","outcome":"converted",
//    "exit_status":0,"failure":null,"failure_line":null,"report":null,"target_bytes":4410,
//    "target_sha256":"c1...","changes":[{"rule":"LimitE030","element":"E030","before":150,
//    "after":99}]}
//   {"not_searched":"south/shut","reason":"Permission denied"}
//   {"run":"finished","sources":5,"converted":3,"failed":2,...,"exit_status":1}
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/audit.h"
#include "batch/batch_host.h"

namespace defmorph::batch {

inline constexpr std::string_view ManifestName = "manifest.jsonl";

enum class Outcome { Converted, Failed, Skipped, Interrupted };

std::string_view outcomeName(Outcome outcome);

struct SourceRecord {
  std::string path;
  Outcome outcome = Outcome::Failed;
  // Unset when the source could not be read to its end.
  std::optional<std::uint64_t> sourceBytes;
  std::string sourceSha256;
  // Unset when the conversion did not run to its end.
  std::optional<int> exitStatus;
  // What went wrong: the run's failure text and its line, or the host's
  // reason for the batch's own failure; `report` is the run's whole report
  // line.
  std::string failure;
  std::optional<unsigned> failureLine;
  std::string report;
  std::optional<std::uint64_t> targetBytes;
  std::string targetSha256;
  std::vector<ValueChange> changes;

  bool operator==(const SourceRecord&) const = default;
};

// The run's report line taken apart: "Disk full in line 9006 of ..." ->
// failure "Disk full", line 9006; a line of another shape is the failure.
void takeReport(SourceRecord& record, std::string_view report);

// A source's line, a folder's that could not be searched, the run's; each
// ends in a line feed.
std::string manifestLine(const SourceRecord& record);
std::string notSearchedLine(const WalkProblem& problem);

enum class RunState { Finished, Interrupted, Checkpoint };

struct RunTotals {
  RunState state = RunState::Finished;
  std::size_t sources = 0, converted = 0, failed = 0, skipped = 0, interruptedSources = 0,
              notStarted = 0, changed = 0, notSearched = 0;
  // Unset in a checkpoint, written while the batch goes on.
  std::optional<int> exitStatus;
};

std::string runLine(const RunTotals& totals);

// A source's record as an earlier manifest has it, with its line as it
// stands there, to be written again unchanged.
struct EarlierRecord {
  SourceRecord record;
  std::string line;
};
using EarlierManifest = std::map<std::string, EarlierRecord, std::less<>>;

// Every source an earlier manifest records, by path; lines that do not
// read back whole (a line cut off, one that is no JSON object), and the
// run's and folders' lines, name none.
EarlierManifest readManifest(std::string_view text);

// A record of a conversion saved whole: converted, or skipped as
// converted before.
bool savedWhole(const SourceRecord& record);

}  // namespace defmorph::batch
