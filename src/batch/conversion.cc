#include "batch/conversion.h"

#include <vector>

#include "batch/recording_files.h"
#include "run/run.h"

namespace defmorph::batch {
namespace {

// The run's console: nothing drawn, its messages kept as lines, as a
// console that is no terminal writes them.
class LogConsole final : public host::Console {
 public:
  explicit LogConsole(std::string& log) : log_(log) {}
  host::ConsoleSize size() const override { return {host::ConsoleColumns, host::ConsoleRows}; }
  void put(int, int, std::string_view, host::Colours) override {}
  void clearTextArea(host::Colours) override {}
  void scrollTextArea(host::Colours) override {}
  void placeCursor(int, int) override {}
  void showCursor(bool) override {}
  void message(std::string_view line) override {
    log_.append(line);
    log_ += '\n';
  }
  void flush() override {}

 private:
  std::string& log_;
};

// The run's failure report, kept in the same log; no key is waited for.
class LogChannel final : public host::ReportChannel {
 public:
  explicit LogChannel(std::string& log) : log_(log) {}
  void write(std::string_view bytes) override { log_.append(bytes); }
  bool atConsole() override { return false; }
  void waitForKey() override {}

 private:
  std::string& log_;
};

RunEnd endOf(int status, bool stopped) {
  if (status == run::ExitSuccess) return RunEnd::Saved;
  return stopped ? RunEnd::Interrupted : RunEnd::Failed;
}

}  // namespace

std::string lastLine(std::string_view output) {
  std::string_view line;
  while (!output.empty()) {
    std::size_t end = output.find('\n');
    if (end == output.npos) end = output.size();
    std::string_view piece = output.substr(0, end);
    output.remove_prefix(std::min(output.size(), end + 1));
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    while (!piece.empty() && piece.front() == '\r') piece.remove_prefix(1);
    if (!piece.empty()) line = piece;
  }
  return std::string(line);
}

ConvertedSource convertSource(BatchHost& host, const std::string& path, bool dryRun) {
  ConvertedSource converted;
  SourceRecord& record = converted.record;
  record.path = path;
  std::string reason;
  const std::unique_ptr<Conversion> conversion = host.openConversion(path, dryRun, reason);
  if (conversion == nullptr) {
    record.failure = reason;
    converted.ownFailure = reason;
    return converted;
  }

  RecordingFiles files(conversion->files(), dryRun);
  std::string log;
  LogConsole console(log);
  LogChannel report(log);
  std::vector<ValueChange> changes;
  run::RunHost runHost{
      files, host.stringMemory(), console, report,
      [&](const layout::DerivedChange& change) { changes.push_back(changeOf(change)); }};
  const int status = run::run(SourceName, runHost);

  const RunEnd end = endOf(status, host.stopNow());
  if (files.source()) {
    record.sourceBytes = files.source()->bytes;
    record.sourceSha256 = files.source()->sha256;
  }
  if (!dryRun) {
    if (const std::string kept = conversion->finish(end, log); !kept.empty()) {
      record.failure = kept;
      converted.ownFailure = kept;
      record.exitStatus = status;
      return converted;
    }
  }
  switch (end) {
    case RunEnd::Interrupted:
      record.outcome = Outcome::Interrupted;
      break;
    case RunEnd::Failed:
      record.exitStatus = status;
      takeReport(record, lastLine(log));
      break;
    case RunEnd::Saved: {
      record.exitStatus = status;
      record.outcome = Outcome::Converted;
      const FileDigest target = files.target();
      record.targetBytes = target.bytes;
      record.targetSha256 = target.sha256;
      record.changes = std::move(changes);
      break;
    }
  }
  return converted;
}

}  // namespace defmorph::batch
