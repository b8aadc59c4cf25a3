#include "batch/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "batch/conversion.h"
#include "batch/manifest.h"
#include "batch/summary.h"

namespace defmorph::batch {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the waiting thread looks up: for a stop signal, for messages to
// write, for the status line and the checkpoints.
constexpr auto Tick = 100ms;
// How often the status line is drawn again: four times a second.
constexpr auto StatusInterval = 250ms;
// The first checkpoint comes after a second; each further one after ten
// times as long as the last took to write, so that writing them costs at
// most a tenth of the batch's time however large the manifest grows.
constexpr auto CheckpointInterval = 1s;
constexpr int CheckpointShare = 10;

std::string joined(std::string_view folder, std::string_view name) {
  return std::string(folder) + "/" + std::string(name);
}

// Where every source stands, in one place: each record as it finishes and
// its manifest line, the counts the status line shows, the batch's own
// failures for standard error (written by the waiting thread alone), and
// the workers still at work. Once its line is made, a record keeps only
// what the summary lists, so that a batch of a million sources holds
// little more than their lines.
class Tally {
 public:
  Tally(std::size_t sources, int workers)
      : records_(sources), lines_(sources), changed_(sources), workers_(workers) {}

  void finish(std::size_t index, SourceRecord record, std::string line, std::string message) {
    const bool changed = savedWhole(record) && !record.changes.empty();
    if (!line.empty()) {
      record.changes = {};
      record.sourceSha256 = record.targetSha256 = {};
    }
    const std::lock_guard lock(mutex_);
    ++finished_;
    if (record.outcome == Outcome::Failed) ++failed_;
    records_[index] = std::move(record);
    lines_[index] = std::move(line);
    changed_[index] = changed;
    if (!message.empty()) messages_.push_back(std::move(message));
  }
  void say(std::string message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  void workerEnded() {
    const std::lock_guard lock(mutex_);
    if (--workers_ == 0) ended_.notify_all();
  }

  // Waits at most a tick for the workers to end; true once all have.
  bool waitForWorkers() {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, Tick, [&] { return workers_ == 0; });
  }
  std::vector<std::string> takeMessages() {
    const std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }
  std::pair<std::size_t, std::size_t> finishedAndFailed() {
    const std::lock_guard lock(mutex_);
    return {finished_, failed_};
  }
  // Calls `visit` with the records, their lines and whether the rules
  // changed values in each, while no worker can change them. A line once
  // made never changes: a view of it stays good after.
  template <typename Visit>
  void look(Visit visit) {
    const std::lock_guard lock(mutex_);
    visit(records_, lines_, changed_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  std::vector<std::optional<SourceRecord>> records_;
  std::vector<std::string> lines_;
  std::vector<char> changed_;
  std::vector<std::string> messages_;
  std::size_t finished_ = 0, failed_ = 0;
  int workers_;
};

// The manifest's lines in the order of their paths: this batch's sources
// and, when it converts a list, the sources an earlier run recorded that
// the list leaves out, which keep their lines.
struct Slot {
  std::optional<std::size_t> source;
  const EarlierRecord* earlier = nullptr;
};

class Batch {
 public:
  Batch(const BatchOptions& options, BatchHost& host, const TreeWalk& walk,
        const EarlierManifest& earlier)
      : options_(options),
        host_(host),
        walk_(walk),
        earlier_(earlier),
        jobs_(static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(options.jobs), walk.sources.size()))),
        tally_(walk.sources.size(), jobs_),
        showStatus_(!options.quiet && host.errorIsTerminal()),
        outputOnTerminal_(host.outputIsTerminal()) {
    layOutSlots();
  }

  int run();

 private:
  void layOutSlots();
  // A worker: the next source until there is none or the batch stops.
  void work();
  std::optional<std::size_t> nextSource();
  ConvertedSource convertOne(const std::string& path);
  std::optional<ConvertedSource> skipIfUnchanged(const std::string& path);

  // The waiting thread, until every worker has ended.
  void wait();
  void writeMessages();
  void drawStatus();
  void checkpointIfDue();
  void writeFinishedInOrder();

  RunTotals totals();
  // The manifest's lines as they stand, ending in the run's, and their
  // writing.
  std::vector<std::string> fixedLines(const RunTotals& totals) const;
  ManifestWrite writeManifest(const RunTotals& totals, bool final, std::size_t& lines);
  int finish();
  int finishDryRun();

  std::string errorName(std::string_view path) const {
    return shownName(path, host_.errorIsTerminal());
  }
  void say(const std::string& path, const std::string& reason) {
    tally_.say("defmorph-batch: " + errorName(path) + ": " + reason + "\n");
  }
  // Standard output; a write that fails loses the rest, and ends a dry
  // run, whose listing is all it gives.
  void output(const std::string& text);

  const BatchOptions& options_;
  BatchHost& host_;
  const TreeWalk& walk_;
  const EarlierManifest& earlier_;
  const int jobs_;
  Tally tally_;
  const bool showStatus_;
  const bool outputOnTerminal_;
  std::vector<Slot> slots_;
  std::vector<const EarlierRecord*> earlierOf_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> halted_{false};
  std::string outputLost_;

  const Clock::time_point start_ = Clock::now();
  Clock::time_point lastStatus_ = start_;
  Clock::time_point nextCheckpoint_ = start_ + CheckpointInterval;
  std::string checkpointFailed_;
  std::size_t written_ = 0;  // dry run: the sources listed so far
};

void Batch::layOutSlots() {
  earlierOf_.resize(walk_.sources.size());
  auto earlier = earlier_.begin();
  for (std::size_t index = 0; index < walk_.sources.size(); ++index) {
    const std::string& path = walk_.sources[index];
    for (; earlier != earlier_.end() && earlier->first < path; ++earlier)
      if (!options_.filesFrom.empty()) slots_.push_back({std::nullopt, &earlier->second});
    if (earlier != earlier_.end() && earlier->first == path) earlierOf_[index] = &earlier->second;
    slots_.push_back({index, earlierOf_[index]});
  }
  if (!options_.filesFrom.empty())
    for (; earlier != earlier_.end(); ++earlier)
      if (!std::binary_search(walk_.sources.begin(), walk_.sources.end(), earlier->first))
        slots_.push_back({std::nullopt, &earlier->second});
}

std::optional<std::size_t> Batch::nextSource() {
  if (halted_ || host_.stopSignal() != 0) return std::nullopt;
  const std::size_t index = next_++;
  if (index >= walk_.sources.size()) return std::nullopt;
  return index;
}

void Batch::work() {
  while (const std::optional<std::size_t> index = nextSource()) {
    const std::string& path = walk_.sources[*index];
    ConvertedSource converted = convertOne(path);
    std::string line = options_.dryRun ? std::string() : manifestLine(converted.record);
    std::string message;
    if (!converted.ownFailure.empty())
      message = "defmorph-batch: " + errorName(path) + ": " + converted.ownFailure + "\n";
    tally_.finish(*index, std::move(converted.record), std::move(line), std::move(message));
  }
  tally_.workerEnded();
}

ConvertedSource Batch::convertOne(const std::string& path) {
  if (options_.resume && !options_.dryRun)
    if (std::optional<ConvertedSource> skipped = skipIfUnchanged(path)) return std::move(*skipped);
  return convertSource(host_, path, options_.dryRun);
}

// A source converted before is passed over when it and its target are
// still the very files the earlier manifest records.
std::optional<ConvertedSource> Batch::skipIfUnchanged(const std::string& path) {
  const auto found = earlier_.find(path);
  if (found == earlier_.end() || !savedWhole(found->second.record)) return std::nullopt;
  const SourceRecord& before = found->second.record;
  FileDigest source, target;
  if (!host_.digestSource(path, source).empty() || source.bytes != *before.sourceBytes ||
      source.sha256 != before.sourceSha256)
    return std::nullopt;
  if (!host_.digestOutput(joined(path, host::TargetName), target).empty() ||
      target.bytes != *before.targetBytes || target.sha256 != before.targetSha256)
    return std::nullopt;
  ConvertedSource skipped;
  SourceRecord& record = skipped.record;
  record.path = path;
  record.outcome = Outcome::Skipped;
  record.sourceBytes = source.bytes;
  record.sourceSha256 = source.sha256;
  record.targetBytes = target.bytes;
  record.targetSha256 = target.sha256;
  record.changes = before.changes;
  return skipped;
}

void Batch::writeMessages() {
  const std::vector<std::string> messages = tally_.takeMessages();
  if (messages.empty()) return;
  std::string text = showStatus_ ? "\r\x1b[K" : "";
  for (const std::string& message : messages) text += message;
  host_.writeError(text);
}

// converted, failed, of the total, the pace and the time left at that pace.
void Batch::drawStatus() {
  const auto [finished, failed] = tally_.finishedAndFailed();
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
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

// A checkpoint is the manifest as it stands: what finished, and for the
// rest what an earlier run recorded, so that a batch killed now loses
// nothing that either run knew.
void Batch::checkpointIfDue() {
  const Clock::time_point now = Clock::now();
  if (options_.dryRun || now < nextCheckpoint_) return;
  RunTotals checkpoint = totals();
  checkpoint.state = RunState::Checkpoint;
  std::size_t lines;
  const ManifestWrite written = writeManifest(checkpoint, false, lines);
  const Clock::time_point done = Clock::now();
  nextCheckpoint_ =
      done + std::max<Clock::duration>(CheckpointInterval, (done - now) * CheckpointShare);
  if (!written.reason.empty() && checkpointFailed_.empty()) {
    checkpointFailed_ = written.reason;
    say(joined(options_.outputDirectory, ManifestName),
        written.reason + "; the last manifest written whole stays");
  }
}

// A dry run lists each source in the order of the walk, as soon as it and
// every source before it have finished.
void Batch::writeFinishedInOrder() {
  std::string text;
  tally_.look([&](std::vector<std::optional<SourceRecord>>& records, const auto&, const auto&) {
    for (; written_ < records.size() && records[written_]; ++written_) {
      SourceRecord& record = *records[written_];
      const std::string name = shownName(record.path, outputOnTerminal_);
      if (record.outcome == Outcome::Failed && record.exitStatus)
        text += name + ": would fail: " + record.report + "\n";
      for (const ValueChange& change : record.changes)
        text += name + ": " + change.rule + " " + change.element + " " + shownValue(change.before) +
                " -> " + shownValue(change.after) + "\n";
    }
  });
  if (!text.empty()) output(text);
}

void Batch::output(const std::string& text) {
  if (!outputLost_.empty()) return;
  outputLost_ = host_.writeOutput(text);
  if (outputLost_.empty()) return;
  host_.writeError("defmorph-batch: standard output: " + outputLost_ + "\n");
  if (options_.dryRun) halted_ = true;
}

void Batch::wait() {
  for (bool ended = jobs_ == 0; !ended;) {
    ended = tally_.waitForWorkers();
    writeMessages();
    if (options_.dryRun) writeFinishedInOrder();
    if (ended) break;
    if (showStatus_ && Clock::now() - lastStatus_ >= StatusInterval) {
      lastStatus_ = Clock::now();
      drawStatus();
    }
    checkpointIfDue();
  }
  if (showStatus_) host_.writeError("\r\x1b[K");
}

// Every count of the run, from the records in one place.
RunTotals Batch::totals() {
  RunTotals totals;
  totals.sources = walk_.sources.size();
  totals.notSearched = walk_.problems.size();
  tally_.look([&](const std::vector<std::optional<SourceRecord>>& records, const auto&,
                  const std::vector<char>& changed) {
    for (std::size_t index = 0; index < records.size(); ++index) {
      const std::optional<SourceRecord>& record = records[index];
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
      if (changed[index]) ++totals.changed;
    }
  });
  return totals;
}

std::vector<std::string> Batch::fixedLines(const RunTotals& totals) const {
  std::vector<std::string> lines;
  for (const WalkProblem& problem : walk_.problems) lines.push_back(notSearchedLine(problem));
  lines.push_back(runLine(totals));
  return lines;
}

ManifestWrite Batch::writeManifest(const RunTotals& totals, bool final, std::size_t& count) {
  std::vector<std::string_view> lines;
  tally_.look([&](const std::vector<std::optional<SourceRecord>>& records,
                  const std::vector<std::string>& made, const auto&) {
    lines.reserve(slots_.size() + walk_.problems.size() + 1);
    for (const Slot& slot : slots_) {
      if (slot.source && records[*slot.source])
        lines.push_back(made[*slot.source]);
      else if (slot.earlier != nullptr)
        lines.push_back(slot.earlier->line);
    }
  });
  const std::vector<std::string> fixed = fixedLines(totals);
  lines.insert(lines.end(), fixed.begin(), fixed.end());
  count = lines.size();
  return host_.writeManifest(lines, final);
}

int Batch::run() {
  std::vector<std::thread> workers;
  for (int worker = 0; worker < jobs_; ++worker) workers.emplace_back([this] { work(); });
  wait();
  for (std::thread& worker : workers) worker.join();
  return options_.dryRun ? finishDryRun() : finish();
}

int Batch::finish() {
  RunTotals totals = this->totals();
  const int signal = host_.stopSignal();
  // A stop signal that came after the last source finished cut nothing short.
  const bool interrupted = signal != 0 && (totals.notStarted > 0 || totals.interruptedSources > 0);
  int status = interrupted                                    ? StoppedBySignal + signal
               : totals.failed > 0 || !walk_.problems.empty() ? BatchFailures
                                                              : BatchConverted;
  totals.state = interrupted ? RunState::Interrupted : RunState::Finished;
  totals.exitStatus = status;

  SummaryFacts facts;
  std::size_t lines;
  if (const ManifestWrite written = writeManifest(totals, true, lines); !written.reason.empty()) {
    facts.manifestProblem = written.reason + "; it holds " + std::to_string(written.keptLines) +
                            " of its " + std::to_string(lines) + " lines, each whole";
    say(joined(options_.outputDirectory, ManifestName), facts.manifestProblem);
    if (!interrupted) status = BatchFailures;
  }
  writeMessages();

  facts.sourceTree = options_.filesFrom.empty() ? options_.sourceTree : "";
  facts.outputDirectory = options_.outputDirectory;
  facts.sources = walk_.sources.size();
  facts.problems = walk_.problems;
  facts.onTerminal = outputOnTerminal_;
  facts.interrupted = interrupted;
  facts.changed = totals.changed;
  tally_.look([&](std::vector<std::optional<SourceRecord>>& records, const auto&, const auto&) {
    for (std::optional<SourceRecord>& record : records)
      if (record) facts.records.push_back(std::move(*record));
  });
  if (options_.filesFrom.empty())
    for (const auto& [path, record] : earlier_)
      if (!std::binary_search(walk_.sources.begin(), walk_.sources.end(), path) &&
          host_.outputFolderExists(path))
        facts.goneSources.push_back(path);
  if (!options_.quiet) output(summaryText(facts));
  if (!outputLost_.empty() && !interrupted) status = BatchFailures;
  return status;
}

int Batch::finishDryRun() {
  const RunTotals totals = this->totals();
  for (const WalkProblem& problem : walk_.problems) say(problem.path, problem.reason);
  writeMessages();
  const std::size_t wouldConvert = totals.converted;
  output("Would convert " + std::to_string(wouldConvert) + " of " + std::to_string(totals.sources) +
         " .DEF files into " + shownName(options_.outputDirectory, outputOnTerminal_) +
         "; the rules would change values in " + std::to_string(totals.changed) + " of them\n");
  const int signal = host_.stopSignal();
  if (signal != 0 && (totals.notStarted > 0 || totals.interruptedSources > 0))
    return StoppedBySignal + signal;
  const bool failures = totals.failed > 0 || !walk_.problems.empty() || !outputLost_.empty();
  return failures ? BatchFailures : BatchConverted;
}

}  // namespace

int runBatch(const BatchOptions& options, BatchHost& host) {
  const auto fail = [&](const std::string& text) {
    host.writeError("defmorph-batch: " + text + "\n");
    return BatchUsage;
  };
  if (const std::string reason =
          host.openTrees(options.sourceTree, options.outputDirectory, !options.dryRun);
      !reason.empty())
    return fail(reason);
  TreeWalk walk;
  if (options.filesFrom.empty()) {
    walk = host.walkSources();
  } else if (const std::string reason =
                 host.listedSources(options.filesFrom, options.nulSeparated, walk);
             !reason.empty()) {
    return fail(options.filesFrom + ": " + reason);
  }

  EarlierManifest earlier;
  if (!options.dryRun) {
    std::string text;
    if (const std::string reason = host.readEarlierManifest(text); !reason.empty())
      return fail(joined(options.outputDirectory, ManifestName) + ": " + reason);
    earlier = readManifest(text);
    for (const WalkProblem& problem : walk.problems)
      host.writeError("defmorph-batch: " + shownName(problem.path, host.errorIsTerminal()) + ": " +
                      problem.reason + "\n");
  }
  return Batch(options, host, walk, earlier).run();
}

}  // namespace defmorph::batch
