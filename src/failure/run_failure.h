// The one failure of a conversion run: a number, its fixed text and the step
// at which it arose. Raised anywhere, caught only by run().
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "failure/progress.h"

namespace defmorph::failure {

// Failure numbers as the failure report has always shown them.
enum class Failure : std::uint8_t {
  IllegalFunctionCall = 5,   // console too narrow; item or joined text too long
  Overflow = 6,              // a number beyond the range of its kind
  OutOfMemory = 7,           // no memory for the target's buffer
  TypeMismatch = 13,         // a type suffix the number does not satisfy
  OutOfStringSpace = 14,     // storage for text values used up
  DeviceFault = 25,          // the device reported a write fault
  BadFileNameOrNumber = 52,  // open with an empty name
  FileNotFound = 53,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The report text of a failure, e.g. Failure::DiskFull -> "Disk full"; a
// number that names no failure gives "Unknown failure".
std::string_view failureText(Failure failure);

// Deliberately not a std::exception: nothing but run() may catch it.
class RunFailure {
 public:
  explicit RunFailure(Failure failure) : failure_(failure) {}

  Failure failure() const { return failure_; }
  std::string_view text() const { return failureText(failure_); }

  // The step that failed; stamped by run() from its own record of progress,
  // so the code that detects a fault need not know where the run stands.
  unsigned step = 0;
  // Where the run stood when the failing work was handed on, when that was
  // earlier than the moment the failure came to light (a hand-over that
  // waited to go to the host with others); run() then reports that place.
  std::optional<Progress> madeAt;

 private:
  Failure failure_;
};

[[noreturn]] inline void raise(Failure failure) { throw RunFailure(failure); }

// Raises a failure of work done at `madeAt`, before where the run stands.
[[noreturn]] inline void raise(Failure failure, const Progress& madeAt) {
  RunFailure raised(failure);
  raised.madeAt = madeAt;
  throw raised;
}

}  // namespace defmorph::failure
