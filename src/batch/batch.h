// One batch: every source under the tree (or in the list given) converted
// in its own folder, up to `jobs` at once on threads of the batch's own, a
// failure stopping nothing; the manifest written anew at checkpoints and at
// the end, a status line on a terminal, a summary at the end. A dry run
// converts the same way in memory and lists what it found.
#pragma once

#include "batch/batch_host.h"
#include "batch/options.h"

namespace defmorph::batch {

// Returns the exit status (BatchExit, or StoppedBySignal plus the signal).
int runBatch(const BatchOptions& options, BatchHost& host);

}  // namespace defmorph::batch
