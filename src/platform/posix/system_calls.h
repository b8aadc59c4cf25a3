// Every call this host makes to the kernel goes through one table, so that a
// test can make any one of them fail, fall short or answer otherwise, and so
// reach the branches of the host that only the kernel's answer opens (a lock
// the file system does not support, a sync that fails, a link swapped between
// two calls). The entries start as the real calls; a test changes one with
// ScopedSystemCall (tests/support) and the program never changes them.
//
// Entries are plain functions of the C library's shape; the variadic ones
// (open, openat, fcntl, ioctl) are given a fixed one.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <termios.h>
#include <time.h>

#include <cstddef>

namespace defmorph::platform {

struct SystemCalls {
  // Files and descriptors.
  int (*open)(const char* path, int flags, mode_t mode);
  int (*openat)(int directory, const char* name, int flags, mode_t mode);
  ssize_t (*readlinkat)(int directory, const char* name, char* buffer, std::size_t size);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, std::size_t size);
  ssize_t (*write)(int fd, const void* bytes, std::size_t size);
  ssize_t (*writev)(int fd, const iovec* vectors, int count);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*fcntl)(int fd, int command, long argument);
  // fcntl with a record lock (F_OFD_SETLK and its kin).
  int (*fcntlLock)(int fd, int command, struct flock* lock);
  int (*flock)(int fd, int operation);
  int (*ftruncate)(int fd, off_t length);
  int (*fsync)(int fd);
  int (*dup2)(int from, int to);
  char* (*getcwd)(char* buffer, std::size_t size);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* directory);
  int (*closedir)(DIR* directory);
  uid_t (*geteuid)();
  int (*fstatat)(int directory, const char* path, struct stat* info, int flags);
  int (*fstatfs)(int fd, struct statfs* info);
  int (*mkdirat)(int directory, const char* path, mode_t mode);
  int (*unlinkat)(int directory, const char* path, int flags);
  int (*renameat)(int fromDirectory, const char* from, int toDirectory, const char* to);
  DIR* (*fdopendir)(int fd);
  int (*dup)(int fd);
  int (*getrlimit)(int resource, rlimit* limit);
  int (*setrlimit)(int resource, const rlimit* limit);

  // Processes.
  int (*kill)(pid_t pid, int signal);
  int (*sched_getaffinity)(pid_t pid, std::size_t size, cpu_set_t* set);

  // Memory.
  void* (*mmap)(void* address, std::size_t length, int protection, int flags, int fd, off_t offset);
  int (*munmap)(void* address, std::size_t length);
  int (*madvise)(void* address, std::size_t length, int advice);

  // The terminal and the job.
  int (*isatty)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*tcgetattr)(int fd, termios* mode);
  int (*tcsetattr)(int fd, int when, const termios* mode);
  int (*tcflush)(int fd, int queue);
  pid_t (*tcgetpgrp)(int fd);
  pid_t (*getpgrp)();
  int (*poll)(pollfd* fds, nfds_t count, int timeoutMilliseconds);
  int (*nanosleep)(const timespec* wanted, timespec* left);
  int (*clock_gettime)(clockid_t clock, timespec* now);
  int (*sigprocmask)(int how, const sigset_t* set, sigset_t* previous);
  int (*sigpending)(sigset_t* pending);
  int (*sigaction)(int signal, const struct sigaction* action, struct sigaction* previous);
  int (*raise)(int signal);
};

// The table the host calls through.
extern SystemCalls systemCalls;

// The table as the program starts with it: the real calls.
const SystemCalls& realSystemCalls();

}  // namespace defmorph::platform
