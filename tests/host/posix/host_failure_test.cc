#include "host/posix/host_failure.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace defmorph::host {
namespace {

using failure::Failure;
using host::HostAction;

TEST(HostFailure, Table) {
  struct Case {
    HostAction action;
    int error;
    Failure failure;
  };
  using A = HostAction;
  const Case cases[] = {
      {A::OpenSource, ENOENT, Failure::FileNotFound},
      {A::OpenSource, ENOTDIR, Failure::PathNotFound},
      {A::OpenSource, EISDIR, Failure::PathFileAccessError},
      {A::OpenSource, EACCES, Failure::PathFileAccessError},
      {A::OpenSource, EMFILE, Failure::TooManyFiles},
      {A::OpenSource, ENFILE, Failure::TooManyFiles},
      {A::OpenSource, EAGAIN, Failure::PermissionDenied},
      {A::OpenSource, EIO, Failure::DeviceIoError},
      {A::OpenSource, ENOMEDIUM, Failure::DiskNotReady},
      {A::OpenSource, EMEDIUMTYPE, Failure::DiskMediaError},
      {A::OpenSource, EINVAL, Failure::FileNotFound},
      {A::ReadSource, EIO, Failure::DeviceIoError},
      {A::ReadSource, EACCES, Failure::PathFileAccessError},
      {A::ReadSource, EAGAIN, Failure::PermissionDenied},
      {A::CreateTarget, ENOENT, Failure::PathNotFound},
      {A::CreateTarget, EACCES, Failure::PathFileAccessError},
      {A::CreateTarget, EISDIR, Failure::PathFileAccessError},
      {A::CreateTarget, EROFS, Failure::PermissionDenied},
      {A::CreateTarget, ETXTBSY, Failure::PermissionDenied},
      {A::CreateTarget, EMFILE, Failure::TooManyFiles},
      {A::CreateTarget, ENOSPC, Failure::TooManyFiles},
      {A::CreateTarget, EIO, Failure::DeviceIoError},
      {A::CreateTarget, ENOMEM, Failure::OutOfMemory},
      {A::WriteTarget, ENOSPC, Failure::DiskFull},
      {A::WriteTarget, EDQUOT, Failure::DiskFull},
      {A::WriteTarget, EFBIG, Failure::DiskFull},
      {A::WriteTarget, EROFS, Failure::DeviceFault},
      {A::WriteTarget, EACCES, Failure::PathFileAccessError},
      {A::WriteTarget, EIO, Failure::DeviceFault},
      {A::WriteTarget, ENXIO, Failure::DeviceIoError},
      {A::WriteTarget, ENOMEDIUM, Failure::DiskNotReady},
      {A::WriteTarget, EINVAL, Failure::DeviceIoError},
      {A::CloseTarget, EIO, Failure::DeviceFault},
      {A::CloseTarget, EROFS, Failure::DeviceFault},
      {A::CloseTarget, ENOSPC, Failure::DiskFull},
      {A::CloseTarget, EDQUOT, Failure::DiskFull},
      {A::CloseTarget, EBADF, Failure::PathFileAccessError},
      {A::CloseTarget, ENOMEDIUM, Failure::PathFileAccessError},
      {A::CloseTarget, EAGAIN, Failure::PermissionDenied},
  };
  for (const Case& c : cases)
    EXPECT_EQ(errnoFailure(c.action, c.error), c.failure)
        << "action " << static_cast<int>(c.action) << ", errno " << c.error;
}

}  // namespace
}  // namespace defmorph::host
