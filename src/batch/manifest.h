// The manifest, OUT_DIR/manifest.jsonl: one JSON object per line, one per
// source as it finishes, then one for the run. A line is whole or absent,
// so a manifest cut off at any moment still reads back.
//   {"path":"north/A.DEF","source_bytes":2104,"source_sha256":"9f...","outcome":"converted",
//    "exit_status":0,"target_bytes":4410,"target_sha256":"c1...","changes":[{"rule":
//    "LimitE030","element":"E030","before":150,"after":99}]}
//   {"run":"finished","sources":5,"converted":3,"failed":2,...,"exit_status":1}
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/audit.h"

namespace defmorph::batch {

inline constexpr std::string_view ManifestName = "manifest.jsonl";

enum class Outcome { Converted, Failed, Skipped, Interrupted };

std::string_view outcomeName(Outcome outcome);

struct SourceRecord {
  std::string path;
  Outcome outcome = Outcome::Failed;
  // Unset when the source could not be read.
  std::optional<std::size_t> sourceBytes;
  std::string sourceSha256;
  // Unset when the converter did not run to its end.
  std::optional<int> exitStatus;
  // What went wrong: the converter's failure text and its line, or the
  // host's reason for the batch's own failure; `report` is the converter's
  // whole report line.
  std::string failure;
  std::optional<unsigned> failureLine;
  std::string report;
  std::optional<std::size_t> targetBytes;
  std::string targetSha256;
  std::vector<ValueChange> changes;
};

// The converter's report line taken apart: "Disk full in line 9006 of ..."
// -> failure "Disk full", line 9006; a line of another shape is the failure.
void takeReport(SourceRecord& record, std::string_view report);

std::string manifestLine(const SourceRecord& record);

struct RunTotals {
  bool interrupted = false;
  std::size_t sources = 0, converted = 0, failed = 0, skipped = 0, interruptedSources = 0,
              notStarted = 0, changed = 0;
  int exitStatus = 0;
};

std::string runLine(const RunTotals& totals);

// What an earlier manifest says of a source converted then.
struct EarlierConversion {
  std::string sourceSha256;
  std::string targetSha256;
  std::size_t targetBytes = 0;
};

// Every source an earlier manifest names, by path, with its conversion
// when it was converted (or skipped, as converted before); lines that do not
// read back are passed over.
std::map<std::string, std::optional<EarlierConversion>> readManifest(std::string_view text);

}  // namespace defmorph::batch
