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
#include <string_view>
#include <vector>

#include "batch/batch_host.h"
#include "batch/manifest.h"

namespace defmorph::batch {

// A terminal shows this many failures of each kind, the rest being in the
// manifest.
inline constexpr std::size_t FailuresShownPerKind = 20;

struct SummaryFacts {
  // The tree searched, for a batch that found nothing there; empty for a
  // list of sources.
  std::string sourceTree;
  std::string outputDirectory;
  std::size_t sources = 0;
  // The finished sources, in the order of the walk, and how many of them
  // were saved with values the rules changed.
  std::vector<SourceRecord> records;
  std::size_t changed = 0;
  std::vector<WalkProblem> problems;
  // Folders of an earlier run whose source is no longer in the tree.
  std::vector<std::string> goneSources;
  // Why the manifest could not be written whole, and how much it holds.
  std::string manifestProblem;
  bool interrupted = false;
  // On a terminal: names quoted (quotedName) and failures cut short.
  bool onTerminal = false;
};

std::string summaryText(const SummaryFacts& facts);

// A name as the output shows it: quoted on a terminal, as it is elsewhere.
std::string shownName(std::string_view name, bool onTerminal);

}  // namespace defmorph::batch
