#include "failure/run_failure.h"

#include <gtest/gtest.h>

namespace defmorph::failure {
namespace {

TEST(RunFailure, NumbersAndTexts) {
  struct Case {
    Failure failure;
    int number;
    std::string_view text;
  };
  const Case cases[] = {
      {Failure::IllegalFunctionCall, 5, "Illegal function call"},
      {Failure::Overflow, 6, "Overflow"},
      {Failure::OutOfMemory, 7, "Out of memory"},
      {Failure::TypeMismatch, 13, "Type mismatch"},
      {Failure::OutOfStringSpace, 14, "Out of string space"},
      {Failure::DeviceFault, 25, "Device fault"},
      {Failure::BadFileNameOrNumber, 52, "Bad file name or number"},
      {Failure::FileNotFound, 53, "File not found"},
      {Failure::DeviceIoError, 57, "Device I/O error"},
      {Failure::DiskFull, 61, "Disk full"},
      {Failure::InputPastEndOfFile, 62, "Input past end of file"},
      {Failure::BadFileName, 64, "Bad file name"},
      {Failure::TooManyFiles, 67, "Too many files"},
      {Failure::DeviceUnavailable, 68, "Device unavailable"},
      {Failure::PermissionDenied, 70, "Permission denied"},
      {Failure::DiskNotReady, 71, "Disk not ready"},
      {Failure::DiskMediaError, 72, "Disk-media error"},
      {Failure::PathFileAccessError, 75, "Path/File access error"},
      {Failure::PathNotFound, 76, "Path not found"},
  };
  for (const Case& c : cases) {
    const RunFailure failure(c.failure);
    EXPECT_EQ(static_cast<int>(failure.failure()), c.number);
    EXPECT_EQ(failure.text(), c.text);
  }
}

}  // namespace
}  // namespace defmorph::failure
