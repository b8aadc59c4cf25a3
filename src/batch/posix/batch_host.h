// The batch program's POSIX host: the trees reached by descriptor, so that a
// name swapped for a link mid-run leads nowhere outside them; the converter
// started with posix_spawn in its folder, standard input on /dev/null and its
// output taken through a pipe, in a process group of its own; SIGINT and
// SIGTERM as the batch's stop signals. POSIX only.
#pragma once

#include <cstdint>
#include <string>

#include "batch/batch_host.h"
#include "batch/options.h"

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
BatchCall readBatchOptions(int argc, char** argv, batch::BatchOptions& options);

// The converter: $DEFMORPH when set (a name without "/" looked up in PATH),
// else the defmorph beside this program. Empty, after telling why on
// standard error, when there is none that may be run.
std::string findConverter();

class PosixBatchHost final : public batch::BatchHost {
 public:
  // Takes SIGINT and SIGTERM for the batch from here on.
  explicit PosixBatchHost(std::string converter);
  ~PosixBatchHost() override;
  PosixBatchHost(const PosixBatchHost&) = delete;
  PosixBatchHost& operator=(const PosixBatchHost&) = delete;

  std::string openTrees(const std::string& sourceTree, const std::string& outputDirectory,
                        bool create) override;
  batch::TreeWalk walkSources() override;
  std::string readSource(const std::string& path, std::string& bytes) override;
  std::string readOutput(const std::string& path, std::string& bytes) override;
  bool outputFolderExists(const std::string& path) override;
  batch::Conversion convert(const std::string& path, std::string_view source, int worker) override;
  std::string startManifest() override;
  std::string appendManifest(std::string_view line) override;
  bool stopRequested() override;
  void writeOutput(std::string_view text) override;
  void writeError(std::string_view text) override;
  bool outputIsTerminal() override;
  bool statusIsTerminal() override;

 private:
  std::string converter_;
  std::string sourceTree_, outputDirectory_;
  int sourceFd_ = -1;
  int outputFd_ = -1;  // -1 in a dry run whose directory is not there
  int manifestFd_ = -1;
  std::uint64_t outputDevice_ = 0, outputInode_ = 0;
};

}  // namespace defmorph::batch
