#include "failure/run_failure.h"

namespace defmorph::failure {
namespace {

struct FailureText {
  Failure failure;
  std::string_view text;
};

constexpr FailureText FailureTexts[] = {
    {Failure::IllegalFunctionCall, "Illegal function call"},
    {Failure::Overflow, "Overflow"},
    {Failure::OutOfMemory, "Out of memory"},
    {Failure::TypeMismatch, "Type mismatch"},
    {Failure::OutOfStringSpace, "Out of string space"},
    {Failure::DeviceFault, "Device fault"},
    {Failure::BadFileNameOrNumber, "Bad file name or number"},
    {Failure::FileNotFound, "File not found"},
    {Failure::DeviceIoError, "Device I/O error"},
    {Failure::DiskFull, "Disk full"},
    {Failure::InputPastEndOfFile, "Input past end of file"},
    {Failure::BadFileName, "Bad file name"},
    {Failure::TooManyFiles, "Too many files"},
    {Failure::DeviceUnavailable, "Device unavailable"},
    {Failure::PermissionDenied, "Permission denied"},
    {Failure::DiskNotReady, "Disk not ready"},
    {Failure::DiskMediaError, "Disk-media error"},
    {Failure::PathFileAccessError, "Path/File access error"},
    {Failure::PathNotFound, "Path not found"},
};

}  // namespace

std::string_view failureText(Failure failure) {
  for (const FailureText& entry : FailureTexts) {
    if (entry.failure == failure) return entry.text;
  }
  return "Unknown failure";
}

}  // namespace defmorph::failure
