// What the batch needs of its host: the two trees, the converter's runs, the
// manifest file, the signals that stop a batch, and its two output streams.
// A reason is the host's own text for a refusal ("Permission denied"); an
// empty reason means success. Every path is relative to its tree, as found
// by walkSources.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace defmorph::batch {

// An entry the walk could not look into, and why.
struct WalkProblem {
  std::string path;
  std::string reason;
};

struct TreeWalk {
  // Every .DEF file and link to one, sorted by their bytes; a link that
  // leads nowhere is among them, to fail with its own reason when read.
  std::vector<std::string> sources;
  std::vector<WalkProblem> problems;
};

// How one run of the converter went.
struct Conversion {
  // The folder could not be prepared or the run could not be started:
  // the reason, and nothing else is set.
  std::string reason;
  int exitStatus = 0;
  // Ended by a second stop signal before it could finish.
  bool interrupted = false;
  // Exited with status 0 and left XOLT-PC.NEW, whose bytes `target` holds.
  bool saved = false;
  std::string target;
  // The last line the converter wrote, without its line end.
  std::string report;
};

class BatchHost {
 public:
  virtual ~BatchHost() = default;

  // Opens the source tree, then the output directory (made, with any
  // folders missing on its way, when `create`; a missing one is fine
  // otherwise); the tree and directory cannot be the same or the tree lie
  // inside the directory. An empty text, or the complete reason for the
  // user ("OUT: Not a directory").
  virtual std::string openTrees(const std::string& sourceTree, const std::string& outputDirectory,
                                bool create) = 0;
  // The sources under the tree, the output directory left out.
  virtual TreeWalk walkSources() = 0;
  // The whole content of a source.
  virtual std::string readSource(const std::string& path, std::string& bytes) = 0;
  // The whole content of a file in the output directory.
  virtual std::string readOutput(const std::string& path, std::string& bytes) = 0;
  virtual bool outputFolderExists(const std::string& path) = 0;

  // Converts `source` (the bytes of source `path`) in its folder in the
  // output directory; leaves there XOLT-PC.NEW when saved, else what the
  // run left under names no result has, and its output. Several at once,
  // each with its own `worker` number below the jobs.
  virtual Conversion convert(const std::string& path, std::string_view source, int worker) = 0;

  // Starts the manifest afresh, then adds lines to it, each whole at once.
  virtual std::string startManifest() = 0;
  virtual std::string appendManifest(std::string_view line) = 0;

  // True from the first stop signal (Ctrl-C or SIGTERM) on. A second one
  // ends the running conversions at once.
  virtual bool stopRequested() = 0;

  virtual void writeOutput(std::string_view text) = 0;
  virtual void writeError(std::string_view text) = 0;
  virtual bool outputIsTerminal() = 0;
  // Where the status line goes (standard error); drawn only on a terminal.
  virtual bool statusIsTerminal() = 0;
};

}  // namespace defmorph::batch
