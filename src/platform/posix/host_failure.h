// The one place where this host's error codes (errno values) become
// failure texts, for the reader and the writer alike.
#pragma once

#include <span>

#include "failure/run_failure.h"
#include "host/error_table.h"
#include "host/files.h"

namespace defmorph::platform {

// The failure for `error` (a positive errno value) during `action`.
// Examples: (OpenSource, ENOENT) -> FileNotFound; (WriteTarget, ENOSPC) -> DiskFull.
failure::Failure errnoFailure(host::HostAction action, int error);

// The rows errnoFailure reads, in their order.
std::span<const host::ErrorRow> errnoTable();

}  // namespace defmorph::platform
