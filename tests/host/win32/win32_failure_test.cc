#include "host/win32/win32_failure.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace defmorph::host {
namespace {

using failure::Failure;
using host::HostAction;

struct Case {
  HostAction action;
  DWORD error;
  Failure expected;
};

void expectMapped(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(win32Failure(c.action, c.error), c.expected)
        << "action " << static_cast<int>(c.action) << ", error " << c.error;
}

TEST(Win32Failure, OpeningAndReadingTheSource) {
  expectMapped({
      {HostAction::OpenSource, ERROR_FILE_NOT_FOUND, Failure::FileNotFound},
      {HostAction::OpenSource, ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
      {HostAction::OpenSource, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {HostAction::OpenSource, ERROR_SHARING_VIOLATION, Failure::PermissionDenied},
      {HostAction::OpenSource, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {HostAction::OpenSource, ERROR_TOO_MANY_OPEN_FILES, Failure::TooManyFiles},
      {HostAction::OpenSource, ERROR_INVALID_DRIVE, Failure::DeviceUnavailable},
      {HostAction::OpenSource, ERROR_NOT_READY, Failure::DiskNotReady},
      {HostAction::OpenSource, ERROR_UNRECOGNIZED_MEDIA, Failure::DiskMediaError},
      {HostAction::OpenSource, ERROR_INVALID_NAME, Failure::FileNotFound},
      {HostAction::ReadSource, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {HostAction::ReadSource, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {HostAction::ReadSource, ERROR_READ_FAULT, Failure::DeviceIoError},
      {HostAction::ReadSource, ERROR_CRC, Failure::DeviceIoError},
      {HostAction::ReadSource, ERROR_NOT_READY, Failure::DiskNotReady},
      {HostAction::FindDirectory, ERROR_ACCESS_DENIED, Failure::DeviceUnavailable},
  });
}

TEST(Win32Failure, CreatingWritingAndClosingTheTarget) {
  expectMapped({
      {HostAction::CreateTarget, ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
      {HostAction::CreateTarget, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {HostAction::CreateTarget, ERROR_SHARING_VIOLATION, Failure::PermissionDenied},
      {HostAction::CreateTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {HostAction::CreateTarget, ERROR_TOO_MANY_OPEN_FILES, Failure::TooManyFiles},
      {HostAction::CreateTarget, ERROR_DISK_FULL, Failure::TooManyFiles},
      {HostAction::CreateTarget, ERROR_CANNOT_MAKE, Failure::TooManyFiles},
      {HostAction::CreateTarget, ERROR_NOT_ENOUGH_MEMORY, Failure::OutOfMemory},
      {HostAction::CreateTarget, ERROR_NOT_READY, Failure::DiskNotReady},
      {HostAction::CreateTarget, ERROR_GEN_FAILURE, Failure::DeviceIoError},
      {HostAction::CreateTarget, ERROR_WRITE_FAULT, Failure::DeviceIoError},
      {HostAction::WriteTarget, ERROR_DISK_FULL, Failure::DiskFull},
      {HostAction::WriteTarget, ERROR_HANDLE_DISK_FULL, Failure::DiskFull},
      {HostAction::WriteTarget, 1295, Failure::DiskFull},  // the disk quota exceeded
      {HostAction::WriteTarget, ERROR_WRITE_FAULT, Failure::DeviceFault},
      {HostAction::WriteTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {HostAction::WriteTarget, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {HostAction::WriteTarget, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {HostAction::WriteTarget, ERROR_NOT_DOS_DISK, Failure::DiskMediaError},
      {HostAction::WriteTarget, ERROR_NO_DATA, Failure::DeviceIoError},
      {HostAction::CloseTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {HostAction::CloseTarget, ERROR_NOT_READY, Failure::PathFileAccessError},
      {HostAction::CloseTarget, ERROR_WRITE_FAULT, Failure::PathFileAccessError},
  });
}

}  // namespace
}  // namespace defmorph::host
