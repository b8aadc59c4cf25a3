// What the batch needs of its host: the two trees, each source's conversion
// set up in its folder, the manifest file, the signals that stop a batch,
// and its two output streams. A reason is the host's own text for a refusal
// ("Permission denied"); an empty reason means success. Every path is
// relative to its tree, as found by walkSources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "host/string_memory.h"

namespace defmorph::batch {

// The name under which a conversion's files show its source to the run,
// whatever the source is called: a short name of the converter's own rules.
inline constexpr std::string_view SourceName = "SOURCE.IN";

// An entry the walk could not look into, and why.
struct WalkProblem {
  std::string path;
  std::string reason;
};

struct TreeWalk {
  // Every .DEF file and link to one, sorted by their bytes, each once; a
  // link that leads nowhere is among them, to fail with its own reason when
  // opened.
  std::vector<std::string> sources;
  std::vector<WalkProblem> problems;
};

// How a run ended, for its folder.
enum class RunEnd {
  Saved,        // the target is whole: it takes its name
  Failed,       // the report and what was written are kept apart
  Interrupted,  // ended by a second stop signal: nothing is kept
};

// One source's conversion as its host sets it up: the source open, its
// folder in the output directory ready, or, in a dry run, no folder at all.
class Conversion {
 public:
  virtual ~Conversion() = default;

  // The files the run sees: the source under SourceName, and its folder
  // as the current directory, where the target is written (in a dry run
  // the batch keeps the target in hand and never opens it here). Each
  // conversion's files are its own.
  virtual host::HostFiles& files() = 0;

  // After the run: a saved target takes the name XOLT-PC.NEW, whole, and
  // the folder is synced; a failed run leaves `log` (everything it wrote)
  // as defmorph.log and what it wrote of its target as XOLT-PC.NEW.failed,
  // and no XOLT-PC.NEW. "" or the reason the folder could not be so.
  virtual std::string finish(RunEnd end, std::string_view log) = 0;
};

// What a host tells of one whole file, read to its end.
struct FileDigest {
  std::uint64_t bytes = 0;
  std::string sha256;
};

// A manifest written anew: "" or why it could not be; when it could not,
// the file holds `keptLines` whole lines of it, cut after the last.
struct ManifestWrite {
  std::string reason;
  std::size_t keptLines = 0;
};

class BatchHost {
 public:
  virtual ~BatchHost() = default;

  // Opens the source tree, then the output directory: made, with any
  // folders missing on its way, and locked for this batch alone when
  // `write` (a missing one is fine otherwise). The tree and directory
  // cannot be the same or the tree lie inside the directory. An empty text,
  // or the complete reason for the user ("OUT: Not a directory").
  virtual std::string openTrees(const std::string& sourceTree, const std::string& outputDirectory,
                                bool write) = 0;
  // The sources under the tree, the output directory left out.
  virtual TreeWalk walkSources() = 0;
  // The sources the file `list` names ("-" for standard input), one a line
  // or, with `nulSeparated`, one before each NUL, each relative to the
  // tree; sorted, each once. "" or the reason the list cannot be read.
  virtual std::string listedSources(const std::string& list, bool nulSeparated, TreeWalk& walk) = 0;

  // The whole text of the manifest an earlier batch left in the output
  // directory; none at all is no failure. A FIFO, a device, a folder or a
  // link in its place is refused rather than read or, later, replaced.
  virtual std::string readEarlierManifest(std::string& text) = 0;
  virtual bool outputFolderExists(const std::string& path) = 0;
  // The size and SHA-256 of a source, and of a file in the output
  // directory, read through without holding it.
  virtual std::string digestSource(const std::string& path, FileDigest& digest) = 0;
  virtual std::string digestOutput(const std::string& path, FileDigest& digest) = 0;

  // Opens source `path` and, unless `dryRun`, its folder in the output
  // directory, ridding it of what an earlier run left there. Null with
  // `reason` set when either cannot be. Several at once, from any thread.
  virtual std::unique_ptr<Conversion> openConversion(const std::string& path, bool dryRun,
                                                     std::string& reason) = 0;
  // The memory for long strings, for every conversion.
  virtual host::StringMemory& stringMemory() = 0;

  // Writes `lines` (each ending in a line feed) as the manifest: under
  // another name first, synced, then renamed over the last one, so that the
  // manifest on disk is always one written whole. A write that falls short
  // is cut back to its last whole line and renamed over all the same when
  // `final`; otherwise the last manifest stays.
  virtual ManifestWrite writeManifest(std::span<const std::string_view> lines, bool final) = 0;

  // The first stop signal's number (SIGINT, SIGTERM, SIGHUP), 0 before any.
  virtual int stopSignal() = 0;
  // From a second stop signal on: each running conversion ends at its next
  // file operation, to be recorded as interrupted.
  virtual bool stopNow() = 0;

  // "" or the reason the text could not be written.
  virtual std::string writeOutput(std::string_view text) = 0;
  virtual void writeError(std::string_view text) = 0;
  virtual bool outputIsTerminal() = 0;
  // Where the status line and the batch's own failures go (standard error).
  virtual bool errorIsTerminal() = 0;
};

}  // namespace defmorph::batch
