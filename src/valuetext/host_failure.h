// The one place where host error codes become failure texts, for the reader
// and the writer alike.
#pragma once

#include "run/run_failure.h"

namespace defmorph::valuetext {

enum class HostAction {
  OpenSource,   // finding and opening the source for reading
  ReadSource,   // taking a block of the source
  CreateTarget, // finding, creating or opening the target for writing
  WriteTarget,  // handing bytes over to the target (also its truncation)
  CloseTarget,  // closing the target itself
};

// The failure for `error` (a positive errno value) during `action`.
// Examples: (OpenSource, ENOENT) -> FileNotFound; (WriteTarget, ENOSPC) -> DiskFull.
run::Failure hostFailure(HostAction action, int error);

[[noreturn]] inline void raiseHostFailure(HostAction action, int error) {
  run::raise(hostFailure(action, error));
}

}  // namespace defmorph::valuetext
