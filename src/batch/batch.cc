#include "batch/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "batch/audit.h"
#include "batch/manifest.h"
#include "batch/sha256.h"
#include "batch/summary.h"

namespace defmorph::batch {
namespace {

using Clock = std::chrono::steady_clock;
using EarlierManifest = std::map<std::string, std::optional<EarlierConversion>>;

constexpr std::string_view TargetName = "XOLT-PC.NEW";
// How often the status line is drawn again.
constexpr auto StatusInterval = std::chrono::milliseconds(250);

std::string joined(std::string_view folder, std::string_view name) {
  return std::string(folder) + "/" + std::string(name);
}

// The sources converted so far and the status line drawn from them.
struct Tally {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t started = 0;
  std::size_t finished = 0;
  std::size_t failed = 0;
  bool done = false;
};

class Batch {
 public:
  Batch(const BatchOptions& options, BatchHost& host, const TreeWalk& walk,
        const EarlierManifest& earlier)
      : options_(options),
        host_(host),
        walk_(walk),
        earlier_(earlier),
        records_(walk.sources.size()) {}

  int run();

 private:
  void work(int worker);
  SourceRecord convertOne(const std::string& path, int worker);
  bool unchangedSince(const std::string& path, const std::string& sourceSha, SourceRecord& record);
  void record(std::size_t index, SourceRecord record);
  void drawStatus(Clock::time_point start);
  void failOwn(const std::string& text);

  const BatchOptions& options_;
  BatchHost& host_;
  const TreeWalk& walk_;
  const EarlierManifest& earlier_;
  std::vector<std::optional<SourceRecord>> records_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> manifestFailed_{false};
  std::mutex manifestMutex_;
  Tally tally_;
};

bool Batch::unchangedSince(const std::string& path, const std::string& sourceSha,
                           SourceRecord& record) {
  const auto found = earlier_.find(path);
  if (found == earlier_.end() || !found->second || found->second->sourceSha256 != sourceSha)
    return false;
  std::string target;
  if (!host_.readOutput(joined(path, TargetName), target).empty()) return false;
  if (target.size() != found->second->targetBytes ||
      sha256Hex(target) != found->second->targetSha256)
    return false;
  record.targetBytes = target.size();
  record.targetSha256 = found->second->targetSha256;
  return true;
}

SourceRecord Batch::convertOne(const std::string& path, int worker) {
  SourceRecord record;
  record.path = path;
  std::string source;
  if (const std::string reason = host_.readSource(path, source); !reason.empty()) {
    record.failure = reason;
    failOwn(path + ": " + reason);
    return record;
  }
  record.sourceBytes = source.size();
  record.sourceSha256 = sha256Hex(source);
  Audit audit = auditSource(source);

  if (options_.resume && unchangedSince(path, record.sourceSha256, record)) {
    record.outcome = Outcome::Skipped;
    record.changes = std::move(audit.changes);
    return record;
  }

  Conversion conversion = host_.convert(path, source, worker);
  if (!conversion.reason.empty()) {
    record.failure = conversion.reason;
    failOwn(path + ": " + conversion.reason);
    return record;
  }
  if (conversion.interrupted) {
    record.outcome = Outcome::Interrupted;
    return record;
  }
  record.exitStatus = conversion.exitStatus;
  if (!conversion.saved) {
    takeReport(record, conversion.report);
    return record;
  }
  record.outcome = Outcome::Converted;
  record.targetBytes = conversion.target.size();
  record.targetSha256 = sha256Hex(conversion.target);
  record.changes = std::move(audit.changes);
  return record;
}

void Batch::failOwn(const std::string& text) { host_.writeError("defmorph-batch: " + text + "\n"); }

void Batch::record(std::size_t index, SourceRecord record) {
  {
    const std::lock_guard lock(manifestMutex_);
    if (!manifestFailed_) {
      if (const std::string reason = host_.appendManifest(manifestLine(record)); !reason.empty()) {
        manifestFailed_ = true;
        failOwn(joined(options_.outputDirectory, ManifestName) + ": " + reason);
      }
    }
  }
  const std::lock_guard lock(tally_.mutex);
  if (record.outcome == Outcome::Failed) ++tally_.failed;
  ++tally_.finished;
  records_[index] = std::move(record);
  tally_.changed.notify_all();
}

void Batch::work(int worker) {
  for (;;) {
    if (host_.stopRequested()) return;
    const std::size_t index = next_++;
    if (index >= walk_.sources.size()) return;
    {
      const std::lock_guard lock(tally_.mutex);
      ++tally_.started;
    }
    record(index, convertOne(walk_.sources[index], worker));
  }
}

// converted, failed, of the total, the pace and the time left at that pace.
void Batch::drawStatus(Clock::time_point start) {
  std::size_t finished, failed;
  {
    const std::lock_guard lock(tally_.mutex);
    finished = tally_.finished;
    failed = tally_.failed;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double pace = seconds > 0 ? static_cast<double>(finished) / seconds : 0;
  const std::size_t total = walk_.sources.size();
  char line[160];
  std::snprintf(line, sizeof line, "\r%zu converted, %zu failed of %zu  %.0f files/s",
                finished - failed, failed, total, pace);
  std::string status = line;
  if (pace > 0) {
    const auto left = static_cast<long>(static_cast<double>(total - finished) / pace + 0.5);
    std::snprintf(line, sizeof line, "  %ld:%02ld left", left / 60, left % 60);
    status += line;
  }
  status += "\x1b[K";
  host_.writeError(status);
}

int Batch::run() {
  const bool showStatus = !options_.quiet && host_.statusIsTerminal();
  const Clock::time_point start = Clock::now();
  const int jobs = static_cast<int>(
      std::min<std::size_t>(static_cast<std::size_t>(options_.jobs), walk_.sources.size()));
  std::vector<std::thread> workers;
  for (int worker = 0; worker < jobs; ++worker)
    workers.emplace_back([this, worker] { work(worker); });
  {
    std::unique_lock lock(tally_.mutex);
    while (tally_.finished < walk_.sources.size()) {
      if (host_.stopRequested() && tally_.finished == tally_.started) {
        // No new conversion starts; every worker is about to return.
        break;
      }
      tally_.changed.wait_for(lock, StatusInterval);
      if (showStatus) {
        lock.unlock();
        drawStatus(start);
        lock.lock();
      }
    }
  }
  for (std::thread& worker : workers) worker.join();
  if (showStatus) host_.writeError("\r\x1b[K");

  SummaryFacts facts;
  facts.outputDirectory = options_.outputDirectory;
  facts.sources = walk_.sources.size();
  facts.problems = walk_.problems;
  facts.onTerminal = host_.outputIsTerminal();
  RunTotals totals;
  totals.sources = walk_.sources.size();
  for (std::optional<SourceRecord>& record : records_) {
    if (!record) {
      ++totals.notStarted;
      continue;
    }
    switch (record->outcome) {
      case Outcome::Converted:
        ++totals.converted;
        break;
      case Outcome::Failed:
        ++totals.failed;
        break;
      case Outcome::Skipped:
        ++totals.skipped;
        break;
      case Outcome::Interrupted:
        ++totals.interruptedSources;
        break;
    }
    const bool kept = record->outcome == Outcome::Converted || record->outcome == Outcome::Skipped;
    if (kept && !record->changes.empty()) ++totals.changed;
    facts.records.push_back(std::move(*record));
  }
  for (const auto& [path, conversion] : earlier_) {
    (void)conversion;
    if (!std::binary_search(walk_.sources.begin(), walk_.sources.end(), path) &&
        host_.outputFolderExists(path))
      facts.goneSources.push_back(path);
  }

  // A stop signal that came after the last source finished cut nothing short.
  facts.interrupted =
      host_.stopRequested() && (totals.notStarted > 0 || totals.interruptedSources > 0);
  totals.interrupted = facts.interrupted;
  const bool failures = totals.failed > 0 || !walk_.problems.empty() || manifestFailed_;
  totals.exitStatus = facts.interrupted ? BatchInterrupted
                      : failures        ? BatchFailures
                                        : BatchConverted;
  if (!manifestFailed_) {
    if (const std::string reason = host_.appendManifest(runLine(totals)); !reason.empty()) {
      failOwn(joined(options_.outputDirectory, ManifestName) + ": " + reason);
      if (!facts.interrupted) totals.exitStatus = BatchFailures;
    }
  }
  if (!options_.quiet) host_.writeOutput(summaryText(facts));
  return totals.exitStatus;
}

// Lists what the rules would change in each source, converting nothing.
int dryRun(const BatchOptions& options, BatchHost& host, const TreeWalk& walk) {
  std::size_t changed = 0, unreadable = 0;
  for (const std::string& path : walk.sources) {
    std::string source;
    if (const std::string reason = host.readSource(path, source); !reason.empty()) {
      host.writeError("defmorph-batch: " + path + ": " + reason + "\n");
      ++unreadable;
      continue;
    }
    const Audit audit = auditSource(source);
    std::string text;
    if (!audit.failure.empty()) text += path + ": would fail: " + audit.failure + "\n";
    for (const ValueChange& change : audit.changes)
      text += path + ": " + change.rule + " " + change.element + " " + change.before + " -> " +
              change.after + "\n";
    if (!audit.changes.empty()) ++changed;
    host.writeOutput(text);
  }
  for (const WalkProblem& problem : walk.problems)
    host.writeError("defmorph-batch: " + problem.path + ": " + problem.reason + "\n");
  host.writeOutput("Would convert " + std::to_string(walk.sources.size()) + " .DEF files into " +
                   options.outputDirectory + "; the rules would change values in " +
                   std::to_string(changed) + " of them\n");
  return unreadable > 0 || !walk.problems.empty() ? BatchFailures : BatchConverted;
}

}  // namespace

int runBatch(const BatchOptions& options, BatchHost& host) {
  if (const std::string reason =
          host.openTrees(options.sourceTree, options.outputDirectory, !options.dryRun);
      !reason.empty()) {
    host.writeError("defmorph-batch: " + reason + "\n");
    return BatchUsage;
  }
  const TreeWalk walk = host.walkSources();
  if (walk.sources.empty() && walk.problems.empty()) {
    if (!options.quiet) host.writeOutput("No .DEF files under " + options.sourceTree + "\n");
    return BatchConverted;
  }
  if (options.dryRun) return dryRun(options, host, walk);

  std::string earlierText;
  EarlierManifest earlier;
  if (host.readOutput(std::string(ManifestName), earlierText).empty())
    earlier = readManifest(earlierText);
  if (const std::string reason = host.startManifest(); !reason.empty()) {
    host.writeError("defmorph-batch: " + joined(options.outputDirectory, ManifestName) + ": " +
                    reason + "\n");
    return BatchUsage;
  }
  for (const WalkProblem& problem : walk.problems)
    host.writeError("defmorph-batch: " + problem.path + ": " + problem.reason + "\n");
  return Batch(options, host, walk, earlier).run();
}

}  // namespace defmorph::batch
