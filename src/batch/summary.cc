#include "batch/summary.h"

#include <algorithm>
#include <map>

namespace defmorph::batch {
namespace {

std::size_t countOf(const std::vector<SourceRecord>& records, Outcome outcome) {
  return static_cast<std::size_t>(std::count_if(
      records.begin(), records.end(), [&](const SourceRecord& r) { return r.outcome == outcome; }));
}

}  // namespace

std::string failureLine(const SourceRecord& record) {
  std::string line = record.path + ": ";
  line += record.report.empty() ? record.failure : record.report;
  if (record.exitStatus) line += " (exit status " + std::to_string(*record.exitStatus) + ")";
  return line;
}

std::string summaryText(const SummaryFacts& facts) {
  const std::string manifest = facts.outputDirectory + "/" + std::string(ManifestName);
  const std::size_t converted = countOf(facts.records, Outcome::Converted);
  const std::size_t skipped = countOf(facts.records, Outcome::Skipped);
  const std::size_t interrupted = countOf(facts.records, Outcome::Interrupted);

  std::string text;
  if (facts.interrupted)
    text += "Interrupted after " + std::to_string(facts.records.size()) + " of " +
            std::to_string(facts.sources) + " .DEF files\n";
  text += "Converted " + std::to_string(converted + skipped) + " of " +
          std::to_string(facts.sources) + " .DEF files into " + facts.outputDirectory + "\n";
  if (skipped > 0)
    text += "Of them, " + std::to_string(skipped) +
            " skipped: converted by an earlier run and unchanged since\n";
  const std::size_t changed = static_cast<std::size_t>(
      std::count_if(facts.records.begin(), facts.records.end(), [](const SourceRecord& r) {
        return !r.changes.empty() &&
               (r.outcome == Outcome::Converted || r.outcome == Outcome::Skipped);
      }));
  if (changed > 0)
    text += "Values changed by the conversion rules in " + std::to_string(changed) +
            " of them (see " + manifest + ")\n";
  if (interrupted > 0) text += "Ended unfinished: " + std::to_string(interrupted) + "\n";
  for (const SourceRecord& record : facts.records)
    if (record.outcome == Outcome::Interrupted) text += "  " + record.path + "\n";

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
      for (std::size_t i = 0; i < shown; ++i) text += "  " + failureLine(*records[i]) + "\n";
      if (shown < records.size())
        text +=
            "  and " + std::to_string(records.size() - shown) + " more, each in " + manifest + "\n";
    }
  }

  if (!facts.problems.empty()) {
    text += "Not searched: " + std::to_string(facts.problems.size()) + "\n";
    for (const WalkProblem& problem : facts.problems)
      text += "  " + problem.path + ": " + problem.reason + "\n";
  }
  if (!facts.goneSources.empty()) {
    text += "Folders kept whose source is gone: " + std::to_string(facts.goneSources.size()) + "\n";
    for (const std::string& path : facts.goneSources) text += "  " + path + "\n";
  }
  return text;
}

}  // namespace defmorph::batch
