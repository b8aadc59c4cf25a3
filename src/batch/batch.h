// One batch: every source under the tree converted in its own folder, up to
// `jobs` at once, a failure stopping nothing; the manifest written as each
// finishes, a status line on a terminal, a summary at the end.
#pragma once

#include "batch/batch_host.h"
#include "batch/options.h"

namespace defmorph::batch {

// Returns the exit status (BatchExit).
int runBatch(const BatchOptions& options, BatchHost& host);

}  // namespace defmorph::batch
