// One source converted in the batch's own process: the same run as the
// single program's (run::run), with the source and the target reached
// through the files its host sets up for that source alone, its screen
// drawn nowhere, its report kept for the log, and the rules' changes and
// both files' digests taken as the run goes: one read of the source, one
// parse, one write of the target. Conversions on other threads share
// nothing with it.
#pragma once

#include <string>

#include "batch/batch_host.h"
#include "batch/manifest.h"

namespace defmorph::batch {

struct ConvertedSource {
  SourceRecord record;
  // The batch's own failure (the source or its folder could not be opened,
  // the result could not be kept), for the user at once: "path: reason".
  std::string ownFailure;
};

// In a dry run the target is written nowhere, and the folder never made.
ConvertedSource convertSource(BatchHost& host, const std::string& path, bool dryRun);

// The last line of a run's output that holds anything, without CR or LF:
// its report line when it failed.
std::string lastLine(std::string_view output);

}  // namespace defmorph::batch
