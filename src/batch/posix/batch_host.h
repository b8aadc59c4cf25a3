// The batch program's POSIX host: the trees reached by descriptor, so that a
// name swapped for a link mid-run leads nowhere outside them; OUT_DIR locked
// for one batch at a time; each conversion's files those of the single
// program (the target's link rule, lock, sync and end check), rooted at the
// source's folder in OUT_DIR, with its result renamed into place only when
// whole; SIGINT, SIGTERM and SIGHUP as the batch's stop signals. POSIX
// only.
#pragma once

#include <cstdint>
#include <string>

#include "batch/batch_host.h"
#include "batch/options.h"
#include "platform/posix/descriptor.h"

namespace defmorph::batch {

// What the command line asked for: run the batch, or nothing more (the help
// or version shown, or a usage error told) with this exit status.
struct BatchCall {
  bool run = false;
  int exitStatus = 0;
};

// Reads the options with getopt_long into `options` (jobs defaulting to the
// processors available to the process); shows --help and --version on
// standard output and a usage error with the help on standard error.
BatchCall readBatchOptions(int argc, char** argv, BatchOptions& options);

// What a failed or interrupted conversion may leave in its folder besides
// XOLT-PC.NEW, none of them a name a result has: the target being written,
// the partial target of a failed run, and that run's report.
inline constexpr std::string_view PartialName = "XOLT-PC.NEW.partial";
inline constexpr std::string_view FailedName = "XOLT-PC.NEW.failed";
inline constexpr std::string_view LogName = "defmorph.log";
// The manifest being written, renamed over the last one once whole.
inline constexpr std::string_view NewManifestName = "manifest.jsonl.new";

class PosixBatchHost final : public BatchHost {
 public:
  // Takes the stop signals for the batch from here on (SIGINT and SIGHUP
  // only when the batch was not started with them ignored, as by nohup).
  PosixBatchHost();
  PosixBatchHost(const PosixBatchHost&) = delete;
  PosixBatchHost& operator=(const PosixBatchHost&) = delete;

  std::string openTrees(const std::string& sourceTree, const std::string& outputDirectory,
                        bool write) override;
  TreeWalk walkSources() override;
  std::string listedSources(const std::string& list, bool nulSeparated, TreeWalk& walk) override;
  std::string readEarlierManifest(std::string& text) override;
  bool outputFolderExists(const std::string& path) override;
  std::string digestSource(const std::string& path, FileDigest& digest) override;
  std::string digestOutput(const std::string& path, FileDigest& digest) override;
  std::unique_ptr<Conversion> openConversion(const std::string& path, bool dryRun,
                                             std::string& reason) override;
  host::StringMemory& stringMemory() override;
  ManifestWrite writeManifest(std::span<const std::string_view> lines, bool final) override;
  int stopSignal() override;
  bool stopNow() override;
  std::string writeOutput(std::string_view text) override;
  void writeError(std::string_view text) override;
  bool outputIsTerminal() override;
  bool errorIsTerminal() override;

 private:
  // The folders a worker opened for its last source, in each tree.
  struct LastFolders {
    unsigned host = 0;
    std::string path;
    platform::Descriptor source, output;
  };

  const unsigned serial_;
  platform::Descriptor sourceTree_;
  platform::Descriptor outputDirectory_;  // none in a dry run whose directory is not there
  std::uint64_t outputDevice_ = 0, outputInode_ = 0;
};

}  // namespace defmorph::batch
