#include "platform/posix/host_failure.h"

#include <cerrno>

namespace defmorph::platform {

using failure::Failure;

namespace {

using enum host::HostAction;
using host::Any;

// Each step's particular codes first, then what holds in every step, then
// each step's text for any other code.
constexpr host::ErrorRow Rows[] = {
    // A current directory that cannot be read leaves the drive without one.
    {FindDirectory, Any, Failure::DeviceUnavailable},

    {OpenSource, ENOTDIR, Failure::PathNotFound},
    {OpenSource, EACCES, Failure::PathFileAccessError},
    {OpenSource, EPERM, Failure::PathFileAccessError},
    {OpenSource, EISDIR, Failure::PathFileAccessError},
    {OpenSource, ELOOP, Failure::PathFileAccessError},
    {OpenSource, EMFILE, Failure::TooManyFiles},
    {OpenSource, ENFILE, Failure::TooManyFiles},
    {OpenSource, EIO, Failure::DeviceIoError},

    {ReadSource, EACCES, Failure::PathFileAccessError},
    {ReadSource, EPERM, Failure::PathFileAccessError},
    {ReadSource, EISDIR, Failure::PathFileAccessError},
    {ReadSource, EBADF, Failure::PathFileAccessError},

    {CreateTarget, ENOENT, Failure::PathNotFound},
    {CreateTarget, ENOTDIR, Failure::PathNotFound},
    {CreateTarget, EACCES, Failure::PathFileAccessError},
    {CreateTarget, EPERM, Failure::PathFileAccessError},
    {CreateTarget, EISDIR, Failure::PathFileAccessError},
    {CreateTarget, ELOOP, Failure::PathFileAccessError},
    // The entry found at the start is gone: another program renamed or
    // removed it while the source was read.
    {CreateTarget, ESTALE, Failure::PathFileAccessError},
    {CreateTarget, EIO, Failure::DeviceIoError},
    {CreateTarget, ENOMEM, Failure::OutOfMemory},

    {WriteTarget, ENOSPC, Failure::DiskFull},
    {WriteTarget, EDQUOT, Failure::DiskFull},
    {WriteTarget, EFBIG, Failure::DiskFull},
    {WriteTarget, EACCES, Failure::PathFileAccessError},
    {WriteTarget, EPERM, Failure::PathFileAccessError},
    {WriteTarget, EBADF, Failure::PathFileAccessError},
    {WriteTarget, EIO, Failure::DeviceFault},
    // A file system that turns read-only under an open file has failed.
    {WriteTarget, EROFS, Failure::DeviceFault},

    // The device's own failures, which network and user-space file systems
    // report only at the close.
    {CloseTarget, EIO, Failure::DeviceFault},
    {CloseTarget, EROFS, Failure::DeviceFault},
    {CloseTarget, ENOSPC, Failure::DiskFull},
    {CloseTarget, EDQUOT, Failure::DiskFull},

    // A sharing or lock conflict, or a medium that refuses writing.
    {Any, EAGAIN, Failure::PermissionDenied},
    {Any, EWOULDBLOCK, Failure::PermissionDenied},
    {Any, ETXTBSY, Failure::PermissionDenied},
    {Any, EBUSY, Failure::PermissionDenied},
    {Any, EROFS, Failure::PermissionDenied},
    // Any other failing close is a refused hand-over, whatever the drive's state.
    {CloseTarget, Any, Failure::PathFileAccessError},
    // The state of the drive and its medium, in every other step.
    {Any, ENOMEDIUM, Failure::DiskNotReady},
    {Any, EMEDIUMTYPE, Failure::DiskMediaError},
    {Any, ENXIO, Failure::DeviceIoError},
    {Any, ENODEV, Failure::DeviceIoError},

    {OpenSource, Any, Failure::FileNotFound},
    {ReadSource, Any, Failure::DeviceIoError},
    // Open-file limits, a full directory and any other refusal to create.
    {CreateTarget, Any, Failure::TooManyFiles},
    {WriteTarget, Any, Failure::DeviceIoError},
};

}  // namespace

std::span<const host::ErrorRow> errnoTable() { return Rows; }

Failure errnoFailure(host::HostAction action, int error) {
  return host::failureIn(Rows, action, static_cast<unsigned long>(error));
}

}  // namespace defmorph::platform
