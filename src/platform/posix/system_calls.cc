#include "platform/posix/system_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace defmorph::platform {
namespace {

int openFile(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int openInDirectory(int directory, const char* name, int flags, mode_t mode) {
  return ::openat(directory, name, flags, mode);
}
int controlFile(int fd, int command, long argument) { return ::fcntl(fd, command, argument); }
int lockRecord(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }
int controlDevice(int fd, unsigned long request, void* argument) {
  return ::ioctl(fd, request, argument);
}

constexpr SystemCalls RealSystemCalls = {
    .open = openFile,
    .openat = openInDirectory,
    .readlinkat = ::readlinkat,
    .close = ::close,
    .read = ::read,
    .write = ::write,
    .writev = ::writev,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .fcntl = controlFile,
    .fcntlLock = lockRecord,
    .flock = ::flock,
    .ftruncate = ::ftruncate,
    .fsync = ::fsync,
    .dup2 = ::dup2,
    .getcwd = ::getcwd,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .geteuid = ::geteuid,
    .fstatat = ::fstatat,
    .fstatfs = ::fstatfs,
    .mkdirat = ::mkdirat,
    .unlinkat = ::unlinkat,
    .renameat = ::renameat,
    .fdopendir = ::fdopendir,
    .dup = ::dup,
    .getrlimit = ::getrlimit,
    .setrlimit = ::setrlimit,
    .kill = ::kill,
    .sched_getaffinity = ::sched_getaffinity,
    .mmap = ::mmap,
    .munmap = ::munmap,
    .madvise = ::madvise,
    .isatty = ::isatty,
    .ioctl = controlDevice,
    .tcgetattr = ::tcgetattr,
    .tcsetattr = ::tcsetattr,
    .tcflush = ::tcflush,
    .tcgetpgrp = ::tcgetpgrp,
    .getpgrp = ::getpgrp,
    .poll = ::poll,
    .nanosleep = ::nanosleep,
    .clock_gettime = ::clock_gettime,
    .sigprocmask = ::sigprocmask,
    .sigpending = ::sigpending,
    .sigaction = ::sigaction,
    .raise = ::raise,
};

}  // namespace

SystemCalls systemCalls = RealSystemCalls;

const SystemCalls& realSystemCalls() { return RealSystemCalls; }

}  // namespace defmorph::platform
