// A host's mapping of its own error codes to failures, as data: rows read
// from the top, the first whose action and code both match giving the
// failure. A row without an action holds during every action and one
// without a code for every code, so a host lists its particular cases
// before its general ones and ends each action with a row for any code.
//   {Any, ENOMEDIUM, Failure::DiskNotReady}       in every action
//   {HostAction::OpenSource, Any, Failure::FileNotFound}  any other code
#pragma once

#include <optional>
#include <span>

#include "failure/run_failure.h"
#include "host/files.h"

namespace defmorph::host {

inline constexpr std::nullopt_t Any = std::nullopt;

struct ErrorRow {
  std::optional<HostAction> action;   // every action when empty
  std::optional<unsigned long> code;  // every code when empty
  failure::Failure failure;
};

// The failure of the first row for `action` and `code`; Device I/O error
// when none is, which a table that ends each action with a row for any
// code never leaves.
constexpr failure::Failure failureIn(std::span<const ErrorRow> table, HostAction action,
                                     unsigned long code) {
  for (const ErrorRow& row : table)
    if ((!row.action || *row.action == action) && (!row.code || *row.code == code))
      return row.failure;
  return failure::Failure::DeviceIoError;
}

}  // namespace defmorph::host
