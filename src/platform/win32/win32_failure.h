// The one place where Windows error codes (GetLastError) become failure
// texts, for the reader and the writer alike.
#pragma once

#include <span>

#include "failure/run_failure.h"
#include "host/error_table.h"
#include "host/files.h"

namespace defmorph::platform {

// The failure for the Windows error `error` during `action`. Examples:
//   (OpenSource, ERROR_FILE_NOT_FOUND)     -> FileNotFound
//   (CreateTarget, ERROR_SHARING_VIOLATION) -> PermissionDenied
//   (WriteTarget, ERROR_DISK_FULL)          -> DiskFull
failure::Failure win32Failure(host::HostAction action, unsigned long error);

// The rows win32Failure reads, in their order.
std::span<const host::ErrorRow> win32Table();

}  // namespace defmorph::platform
