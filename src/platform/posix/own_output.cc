#include "platform/posix/own_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/system_calls.h"

namespace defmorph::platform {
namespace {

// Where output meant for standard output and for standard error goes.
std::atomic<int> outputGoesTo{STDOUT_FILENO};
std::atomic<int> errorGoesTo{STDERR_FILENO};

struct StandardFile {
  bool open = false;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
};

// Standard output and error, looked at once.
const StandardFile& standardFile(int fd) {
  static const auto look = [](int standard) {
    struct stat info;
    if (systemCalls.fstat(standard, &info) != 0) return StandardFile{};
    return StandardFile{true, info.st_dev, info.st_ino, info.st_mode};
  };
  static const StandardFile output = look(STDOUT_FILENO);
  static const StandardFile error = look(STDERR_FILENO);
  return fd == STDOUT_FILENO ? output : error;
}

bool sameFile(int fd, const struct stat& file) {
  const StandardFile& standard = standardFile(fd);
  return standard.open && standard.device == file.st_dev && standard.inode == file.st_ino;
}

}  // namespace

bool isStandardOutputOrError(const struct stat& file) {
  return sameFile(STDOUT_FILENO, file) || sameFile(STDERR_FILENO, file);
}

bool isStandardOutputAPipe() {
  const StandardFile& output = standardFile(STDOUT_FILENO);
  return output.open && (S_ISFIFO(output.mode) || S_ISSOCK(output.mode));
}

void keepOwnOutputOff(const struct stat& target) {
  const bool output = sameFile(STDOUT_FILENO, target);
  const bool error = sameFile(STDERR_FILENO, target);
  outputGoesTo = output ? (error ? -1 : STDERR_FILENO) : STDOUT_FILENO;
  errorGoesTo = error ? (output ? -1 : STDOUT_FILENO) : STDERR_FILENO;
}

int ownOutputFor(int fd) {
  if (fd == STDOUT_FILENO) return outputGoesTo;
  if (fd == STDERR_FILENO) return errorGoesTo;
  return fd;
}

}  // namespace defmorph::platform
