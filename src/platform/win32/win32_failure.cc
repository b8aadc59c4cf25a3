#include "platform/win32/win32_failure.h"

#include <windows.h>

namespace defmorph::platform {

using failure::Failure;

namespace {

using enum host::HostAction;
using host::Any;

// Codes that not every SDK's headers name.
constexpr unsigned long NoSuchDevice = 433;         // ERROR_NO_SUCH_DEVICE
constexpr unsigned long DeviceHardwareError = 483;  // ERROR_DEVICE_HARDWARE_ERROR
constexpr unsigned long DiskQuotaExceeded = 1295;   // ERROR_DISK_QUOTA_EXCEEDED

// Each step's particular codes first, then what holds in every step, then
// each step's text for any other code.
constexpr host::ErrorRow Rows[] = {
    // A drive whose current directory cannot be had is no drive to use.
    {FindDirectory, Any, Failure::DeviceUnavailable},

    {OpenSource, ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
    {OpenSource, ERROR_DIRECTORY, Failure::PathNotFound},
    {OpenSource, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
    {OpenSource, ERROR_TOO_MANY_OPEN_FILES, Failure::TooManyFiles},

    {ReadSource, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
    {ReadSource, ERROR_INVALID_HANDLE, Failure::PathFileAccessError},

    {CreateTarget, ERROR_FILE_NOT_FOUND, Failure::PathNotFound},
    {CreateTarget, ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
    {CreateTarget, ERROR_DIRECTORY, Failure::PathNotFound},
    {CreateTarget, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
    {CreateTarget, ERROR_NOT_ENOUGH_MEMORY, Failure::OutOfMemory},
    {CreateTarget, ERROR_OUTOFMEMORY, Failure::OutOfMemory},
    {CreateTarget, ERROR_WRITE_FAULT, Failure::DeviceIoError},

    {WriteTarget, ERROR_DISK_FULL, Failure::DiskFull},
    {WriteTarget, ERROR_HANDLE_DISK_FULL, Failure::DiskFull},
    {WriteTarget, DiskQuotaExceeded, Failure::DiskFull},
    {WriteTarget, ERROR_FILE_TOO_LARGE, Failure::DiskFull},
    {WriteTarget, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
    {WriteTarget, ERROR_INVALID_HANDLE, Failure::PathFileAccessError},
    {WriteTarget, ERROR_WRITE_FAULT, Failure::DeviceFault},

    // A sharing or lock conflict, or a medium that refuses writing.
    {Any, ERROR_SHARING_VIOLATION, Failure::PermissionDenied},
    {Any, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
    {Any, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
    {Any, ERROR_USER_MAPPED_FILE, Failure::PermissionDenied},
    // Any other failing close is a refused hand-over, whatever the drive's state.
    {CloseTarget, Any, Failure::PathFileAccessError},
    // The drive, its medium and the device, in every other step.
    {Any, ERROR_INVALID_DRIVE, Failure::DeviceUnavailable},
    {Any, ERROR_DEV_NOT_EXIST, Failure::DeviceUnavailable},
    {Any, ERROR_BAD_NETPATH, Failure::DeviceUnavailable},
    {Any, ERROR_BAD_NET_NAME, Failure::DeviceUnavailable},
    // A name that leads to a device that is not there or not a disk's file,
    // as Wine answers for a socket.
    {Any, ERROR_BAD_UNIT, Failure::DeviceUnavailable},
    {Any, NoSuchDevice, Failure::DeviceUnavailable},
    {Any, ERROR_DEVICE_NOT_CONNECTED, Failure::DeviceUnavailable},
    {Any, ERROR_BAD_DEVICE, Failure::DeviceUnavailable},
    {Any, ERROR_NOT_READY, Failure::DiskNotReady},
    {Any, ERROR_NO_MEDIA_IN_DRIVE, Failure::DiskNotReady},
    {Any, ERROR_NOT_DOS_DISK, Failure::DiskMediaError},
    {Any, ERROR_WRONG_DISK, Failure::DiskMediaError},
    {Any, ERROR_UNRECOGNIZED_MEDIA, Failure::DiskMediaError},
    {Any, ERROR_CRC, Failure::DeviceIoError},
    {Any, ERROR_SEEK, Failure::DeviceIoError},
    {Any, ERROR_SECTOR_NOT_FOUND, Failure::DeviceIoError},
    {Any, ERROR_READ_FAULT, Failure::DeviceIoError},
    {Any, ERROR_GEN_FAILURE, Failure::DeviceIoError},
    {Any, ERROR_IO_DEVICE, Failure::DeviceIoError},
    {Any, DeviceHardwareError, Failure::DeviceIoError},
    // A device whose driver refused the transfer's buffer (Wine's answer
    // for a device that fails a read or write with EFAULT).
    {Any, ERROR_NOACCESS, Failure::DeviceIoError},

    {OpenSource, Any, Failure::FileNotFound},
    {ReadSource, Any, Failure::DeviceIoError},
    // Open-file limits, a full disk or directory, any other refusal to create.
    {CreateTarget, Any, Failure::TooManyFiles},
    {WriteTarget, Any, Failure::DeviceIoError},
};

}  // namespace

std::span<const host::ErrorRow> win32Table() { return Rows; }

Failure win32Failure(host::HostAction action, unsigned long error) {
  return host::failureIn(Rows, action, error);
}

}  // namespace defmorph::platform
