// The text a batch ends with: how many converted, what changed, and every
// failure, grouped by its text.
//   Converted 3 of 5 .DEF files into out
//   Values changed by the conversion rules in 1 of them (see out/manifest.jsonl)
//   Failed: 2
//     2  Input past end of file
//   Input past end of file:
//     broken/SHORT.DEF: Input past end of file in line 57 of ... (exit status 255)
#pragma once

#include <string>
#include <vector>

#include "batch/batch_host.h"
#include "batch/manifest.h"

namespace defmorph::batch {

// A terminal shows this many failures of each kind, the rest being in the
// manifest.
inline constexpr std::size_t FailuresShownPerKind = 20;

struct SummaryFacts {
  std::string outputDirectory;
  std::size_t sources = 0;
  // The finished sources, in the order of the walk.
  std::vector<SourceRecord> records;
  std::vector<WalkProblem> problems;
  // Folders of an earlier run whose source is no longer in the tree.
  std::vector<std::string> goneSources;
  bool interrupted = false;
  bool onTerminal = false;
};

std::string summaryText(const SummaryFacts& facts);

// The line a failure is listed with: "a/B.DEF: Disk full in line ... (exit status 255)".
std::string failureLine(const SourceRecord& record);

}  // namespace defmorph::batch
