#include "host/posix/host_failure.h"

#include <cerrno>

namespace defmorph::host {

using failure::Failure;

namespace {

// Conditions every action shares: the state of the drive and its medium.
bool deviceCondition(int error, Failure& failure) {
  switch (error) {
    case ENOMEDIUM:
      failure = Failure::DiskNotReady;
      return true;
    case EMEDIUMTYPE:
      failure = Failure::DiskMediaError;
      return true;
    case ENXIO:
    case ENODEV:
      failure = Failure::DeviceIoError;
      return true;
    default:
      return false;
  }
}

// A sharing or lock conflict, or a medium that refuses writing.
bool conflict(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ETXTBSY || error == EBUSY ||
         error == EROFS;
}

}  // namespace

Failure errnoFailure(HostAction action, int error) {
  // A close that fails is a refused hand-over, whatever the drive's state,
  // but for the device's own failures, which network and user-space file
  // systems report only here.
  if (action == HostAction::CloseTarget) {
    switch (error) {
      case EIO:
      case EROFS:
        return Failure::DeviceFault;
      case ENOSPC:
      case EDQUOT:
        return Failure::DiskFull;
      default:
        return conflict(error) ? Failure::PermissionDenied : Failure::PathFileAccessError;
    }
  }
  // A current directory that cannot be read leaves the drive without one.
  if (action == HostAction::FindDirectory) return Failure::DeviceUnavailable;
  Failure device;
  if (deviceCondition(error, device)) return device;
  switch (action) {
    case HostAction::OpenSource:
      switch (error) {
        case ENOTDIR:
          return Failure::PathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
          return Failure::PathFileAccessError;
        case EMFILE:
        case ENFILE:
          return Failure::TooManyFiles;
        case EIO:
          return Failure::DeviceIoError;
        default:
          return conflict(error) ? Failure::PermissionDenied : Failure::FileNotFound;
      }
    case HostAction::ReadSource:
      switch (error) {
        case EACCES:
        case EPERM:
        case EISDIR:
        case EBADF:
          return Failure::PathFileAccessError;
        default:
          return conflict(error) ? Failure::PermissionDenied : Failure::DeviceIoError;
      }
    case HostAction::CreateTarget:
      switch (error) {
        case ENOENT:
        case ENOTDIR:
          return Failure::PathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case ELOOP:
          return Failure::PathFileAccessError;
        case EIO:
          return Failure::DeviceIoError;
        case ENOMEM:
          return Failure::OutOfMemory;
        // Open-file limits, a full directory and any other refusal to create.
        default:
          return conflict(error) ? Failure::PermissionDenied : Failure::TooManyFiles;
      }
    case HostAction::WriteTarget:
      switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
          return Failure::DiskFull;
        case EACCES:
        case EPERM:
        case EBADF:
          return Failure::PathFileAccessError;
        // A file system that turns read-only under an open file has failed.
        case EIO:
        case EROFS:
          return Failure::DeviceFault;
        default:
          return conflict(error) ? Failure::PermissionDenied : Failure::DeviceIoError;
      }
    case HostAction::FindDirectory:
    case HostAction::CloseTarget:
      break;
  }
  return Failure::DeviceIoError;
}

}  // namespace defmorph::host
