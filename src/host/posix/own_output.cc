/*
 * Keeps one redirection for standard output and one for standard error, recomputed together from
 * the target's device and inode and looked up by ownOutputFor(). If the target's fstat fails, both
 * stay as they were.
 */
#include "host/posix/own_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "host/posix/system_calls.h"

namespace defmorph::host {
namespace {

// Where output meant for standard output and for standard error goes.
std::atomic<int> outputGoesTo{STDOUT_FILENO};
std::atomic<int> errorGoesTo{STDERR_FILENO};

bool sameFile(int fd, const struct stat& target) {
  struct stat info;
  return systemCalls.fstat(fd, &info) == 0 && info.st_dev == target.st_dev &&
         info.st_ino == target.st_ino;
}

}  // namespace

void keepOwnOutputOff(int target) {
  struct stat info;
  if (systemCalls.fstat(target, &info) == 0) keepOwnOutputOff(info);
}

void keepOwnOutputOff(const struct stat& info) {
  const bool output = sameFile(STDOUT_FILENO, info);
  const bool error = sameFile(STDERR_FILENO, info);
  // If only standard output is the target, both entries become 2; if both descriptors are, both
  // become -1.
  outputGoesTo = output ? (error ? -1 : STDERR_FILENO) : STDOUT_FILENO;
  errorGoesTo = error ? (output ? -1 : STDOUT_FILENO) : STDERR_FILENO;
}

int ownOutputFor(int fd) {
  if (fd == STDOUT_FILENO) return outputGoesTo;
  if (fd == STDERR_FILENO) return errorGoesTo;
  return fd;
}

}  // namespace defmorph::host
