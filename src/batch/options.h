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
  std::string sourceTree;
  std::string outputDirectory;
};

// The most conversions a batch runs at once.
inline constexpr int MostJobs = 1024;

enum BatchExit : int {
  BatchConverted = 0,  // every source converted (or skipped as converted before)
  BatchFailures = 1,   // at least one source failed
  BatchUsage = 2,      // called wrongly, or the trees cannot be used
  BatchInterrupted = 130,
};

inline constexpr std::string_view HelpText =
    "Usage: defmorph-batch [OPTION]... SRC_TREE OUT_DIR\n"
    "Convert every .DEF file under SRC_TREE with defmorph, each in its own folder\n"
    "OUT_DIR/<path of the source>/, and record each run in OUT_DIR/manifest.jsonl.\n"
    "\n"
    "  -j, --jobs N    run N conversions at once (default: the processors available)\n"
    "  -n, --dry-run   list what the conversion rules would change; convert nothing\n"
    "      --resume    skip sources converted by an earlier run and unchanged since\n"
    "  -q, --quiet     no status line and no summary\n"
    "      --help      show this help and exit\n"
    "      --version   show the version and exit\n"
    "\n"
    "Exit status: 0 when every source converted, 1 when any failed, 2 when called\n"
    "wrongly, 130 when interrupted. The converter is $DEFMORPH, else the defmorph\n"
    "installed beside this program.\n";

}  // namespace defmorph::batch
