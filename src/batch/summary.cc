#include "batch/summary.h"

#include <algorithm>
#include <map>

#include "batch/quoted_name.h"

namespace defmorph::batch {
namespace {

std::size_t countOf(const std::vector<SourceRecord>& records, Outcome outcome) {
  return static_cast<std::size_t>(std::count_if(
      records.begin(), records.end(), [&](const SourceRecord& r) { return r.outcome == outcome; }));
}

// "a/B.DEF: Disk full in line ... (exit status 255)".
std::string failureLine(const SourceRecord& record, bool onTerminal) {
  std::string line = shownName(record.path, onTerminal) + ": ";
  line += record.report.empty() ? record.failure : record.report;
  if (record.exitStatus) line += " (exit status " + std::to_string(*record.exitStatus) + ")";
  return line;
}

}  // namespace

std::string shownName(std::string_view name, bool onTerminal) {
  return onTerminal ? quotedName(name) : std::string(name);
}

std::string summaryText(const SummaryFacts& facts) {
  const auto name = [&](std::string_view text) { return shownName(text, facts.onTerminal); };
  const std::string manifest = name(facts.outputDirectory + "/" + std::string(ManifestName));
  const std::size_t converted = countOf(facts.records, Outcome::Converted);
  const std::size_t skipped = countOf(facts.records, Outcome::Skipped);
  const std::size_t interrupted = countOf(facts.records, Outcome::Interrupted);

  std::string text;
  if (facts.interrupted)
    text += "Interrupted after " + std::to_string(facts.records.size()) + " of " +
            std::to_string(facts.sources) + " .DEF files\n";
  if (facts.sources == 0 && !facts.sourceTree.empty())
    text += "No .DEF files under " + name(facts.sourceTree) + "\n";
  else
    text += "Converted " + std::to_string(converted + skipped) + " of " +
            std::to_string(facts.sources) + " .DEF files into " + name(facts.outputDirectory) +
            "\n";
  if (skipped > 0)
    text += "Of them, " + std::to_string(skipped) +
            " skipped: converted by an earlier run and unchanged since\n";
  if (facts.changed > 0)
    text += "Values changed by the conversion rules in " + std::to_string(facts.changed) +
            " of them (see " + manifest + ")\n";
  if (interrupted > 0) text += "Ended unfinished: " + std::to_string(interrupted) + "\n";
  for (const SourceRecord& record : facts.records)
    if (record.outcome == Outcome::Interrupted) text += "  " + name(record.path) + "\n";

  // Failures by their text, the most frequent first.
  std::map<std::string, std::vector<const SourceRecord*>> kinds;
  for (const SourceRecord& record : facts.records)
    if (record.outcome == Outcome::Failed) kinds[record.failure].push_back(&record);
  std::vector<std::pair<std::string, std::vector<const SourceRecord*>>> ordered(kinds.begin(),
                                                                                kinds.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  if (!ordered.empty()) {
    std::size_t failed = 0;
    for (const auto& kind : ordered) failed += kind.second.size();
    text += "Failed: " + std::to_string(failed) + "\n";
    for (const auto& [failure, records] : ordered)
      text += "  " + std::to_string(records.size()) + "  " + failure + "\n";
    for (const auto& [failure, records] : ordered) {
      text += failure + ":\n";
      const std::size_t shown =
          facts.onTerminal ? std::min(records.size(), FailuresShownPerKind) : records.size();
      for (std::size_t i = 0; i < shown; ++i)
        text += "  " + failureLine(*records[i], facts.onTerminal) + "\n";
      if (shown < records.size())
        text +=
            "  and " + std::to_string(records.size() - shown) + " more, each in " + manifest + "\n";
    }
  }

  if (!facts.problems.empty()) {
    text += "Not searched: " + std::to_string(facts.problems.size()) + "\n";
    for (const WalkProblem& problem : facts.problems)
      text += "  " + name(problem.path) + ": " + problem.reason + "\n";
  }
  if (!facts.goneSources.empty()) {
    text += "Folders kept whose source is gone: " + std::to_string(facts.goneSources.size()) + "\n";
    for (const std::string& path : facts.goneSources) text += "  " + name(path) + "\n";
  }
  if (!facts.manifestProblem.empty())
    text += "The manifest is incomplete: " + facts.manifestProblem + "\n";
  return text;
}

}  // namespace defmorph::batch
