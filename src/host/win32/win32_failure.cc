#include "host/win32/win32_failure.h"

#include <windows.h>

namespace defmorph::host {

using failure::Failure;

namespace {

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers name.
constexpr unsigned long DiskQuotaExceeded = 1295;

// Conditions every action shares: the drive, its medium and the device.
bool deviceCondition(unsigned long error, Failure& failure) {
  switch (error) {
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      failure = Failure::DeviceUnavailable;
      return true;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
      failure = Failure::DiskNotReady;
      return true;
    case ERROR_NOT_DOS_DISK:
    case ERROR_WRONG_DISK:
    case ERROR_UNRECOGNIZED_MEDIA:
      failure = Failure::DiskMediaError;
      return true;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      failure = Failure::DeviceIoError;
      return true;
    default:
      return false;
  }
}

// A sharing or lock conflict, or a medium that refuses writing.
bool conflict(unsigned long error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_WRITE_PROTECT || error == ERROR_USER_MAPPED_FILE;
}

}  // namespace

Failure win32Failure(HostAction action, unsigned long error) {
  // A drive whose current directory cannot be had is no drive to use.
  if (action == HostAction::FindDirectory) return Failure::DeviceUnavailable;
  // A close that fails is a refused hand-over, whatever the drive's state.
  if (action == HostAction::CloseTarget)
    return conflict(error) ? Failure::PermissionDenied : Failure::PathFileAccessError;
  if (conflict(error)) return Failure::PermissionDenied;
  Failure device;
  if (deviceCondition(error, device)) return device;
  switch (action) {
    case HostAction::OpenSource:
      switch (error) {
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
          return Failure::PathNotFound;
        case ERROR_ACCESS_DENIED:
          return Failure::PathFileAccessError;
        case ERROR_TOO_MANY_OPEN_FILES:
          return Failure::TooManyFiles;
        default:
          return Failure::FileNotFound;
      }
    case HostAction::ReadSource:
      switch (error) {
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
          return Failure::PathFileAccessError;
        default:
          return Failure::DeviceIoError;
      }
    case HostAction::CreateTarget:
      switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_DIRECTORY:
          return Failure::PathNotFound;
        case ERROR_ACCESS_DENIED:
          return Failure::PathFileAccessError;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
          return Failure::OutOfMemory;
        case ERROR_WRITE_FAULT:
          return Failure::DeviceIoError;
        // Open-file limits, a full disk or directory, any other refusal to create.
        default:
          return Failure::TooManyFiles;
      }
    case HostAction::WriteTarget:
      switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case DiskQuotaExceeded:
        case ERROR_FILE_TOO_LARGE:
          return Failure::DiskFull;
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
          return Failure::PathFileAccessError;
        case ERROR_WRITE_FAULT:
          return Failure::DeviceFault;
        default:
          return Failure::DeviceIoError;
      }
    case HostAction::FindDirectory:
    case HostAction::CloseTarget:
      break;
  }
  return Failure::DeviceIoError;
}

}  // namespace defmorph::host
