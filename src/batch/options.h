// What a call of defmorph-batch asks for, and the texts that describe it.
#pragma once

#include <string>
#include <string_view>

namespace defmorph::batch {

struct BatchOptions {
  int jobs = 0;  // conversions at once; 0 until the host sets its default
  bool dryRun = false;
  bool resume = false;
  bool quiet = false;
  // The list of sources to convert instead of the whole tree; empty for
  // the tree. Names in it end in NUL when `nulSeparated`, else in LF.
  std::string filesFrom;
  bool nulSeparated = false;
  std::string sourceTree;
  std::string outputDirectory;
};

// The most conversions a batch runs at once.
inline constexpr int MostJobs = 1024;

enum BatchExit : int {
  BatchConverted = 0,  // every source converted (or skipped as converted before)
  BatchFailures = 1,   // a source failed, a folder could not be searched, or output was lost
  BatchUsage = 2,      // called wrongly, or the trees cannot be used
};
// A batch stopped by a signal ends with 128 plus its number: 130 for Ctrl-C.
inline constexpr int StoppedBySignal = 128;

inline constexpr std::string_view HelpText =
    "Usage: defmorph-batch [OPTION]... SRC_TREE OUT_DIR\n"
    "Convert every .DEF file under SRC_TREE as defmorph does, each in its own folder\n"
    "OUT_DIR/<path of the source>/, and record each in OUT_DIR/manifest.jsonl.\n"
    "\n"
    "  -j, --jobs N           run N conversions at once (default: the processors\n"
    "                         available)\n"
    "  -n, --dry-run          convert in memory only, listing what the conversion rules\n"
    "                         would change and each source that would fail; write\n"
    "                         nothing\n"
    "      --resume           skip sources converted by an earlier run and unchanged\n"
    "                         since\n"
    "      --files-from FILE  convert only the sources FILE names, one a line, each\n"
    "                         relative to SRC_TREE (\"-\" for standard input)\n"
    "  -0, --from0            names in FILE end in a NUL, not a line end\n"
    "  -q, --quiet            no status line and no summary\n"
    "      --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "Exit status: 0 when every source converted, 1 when any failed, 2 when called\n"
    "wrongly or another batch is converting into OUT_DIR, 128+N when stopped by\n"
    "signal N (130 for Ctrl-C).\n";

}  // namespace defmorph::batch
