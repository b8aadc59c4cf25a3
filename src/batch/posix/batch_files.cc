#include "batch/posix/batch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/system_calls.h"

namespace defmorph::batch {

std::string reasonFor(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) platform::systemCalls.close(fd_);
}

void Descriptor::reset(int fd) {
  if (fd_ >= 0) platform::systemCalls.close(fd_);
  fd_ = fd;
}

int readAll(int fd, std::string& bytes, std::size_t most) {
  bytes.clear();
  char block[65536];
  for (;;) {
    const ssize_t count = platform::systemCalls.read(fd, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return 0;
    bytes.append(block, static_cast<std::size_t>(std::min<std::size_t>(
                            static_cast<std::size_t>(count), most - std::min(most, bytes.size()))));
  }
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = platform::systemCalls.write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return 0;
}

int openFileBelow(int directory, const std::string& path, int extraFlags, int& fd) {
  fd = platform::systemCalls.openat(directory, path.c_str(),
                                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags, 0);
  if (fd < 0) return errno;
  struct stat info;
  if (platform::systemCalls.fstat(fd, &info) < 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return ENODEV;
  return 0;
}

std::string readFileBelow(int directory, const std::string& path, int extraFlags,
                          std::string& bytes) {
  int fd;
  int error = openFileBelow(directory, path, extraFlags, fd);
  const Descriptor held(fd);
  if (error == 0) error = readAll(fd, bytes);
  return error == 0 ? "" : reasonFor(error);
}

int openFolder(int top, const std::string& path, bool create) {
  Descriptor current(platform::systemCalls.dup(top));
  if (current.get() < 0) return -errno;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == path.npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (create && platform::systemCalls.mkdirat(current.get(), part.c_str(), 0777) < 0 &&
        errno != EEXIST)
      return -errno;
    const int next = platform::systemCalls.openat(
        current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (next < 0) return -errno;
    current.reset(next);
  }
  return current.release();
}

int makeFolders(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != path.npos; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (platform::systemCalls.mkdirat(AT_FDCWD, prefix.c_str(), 0777) < 0 && errno != EEXIST)
      return errno;
  }
  if (platform::systemCalls.mkdirat(AT_FDCWD, path.c_str(), 0777) < 0 && errno != EEXIST)
    return errno;
  return 0;
}

std::string readFileAnyDepth(int top, const std::string& path, int extraFlags, std::string& bytes) {
  const std::size_t slash = path.rfind('/');
  if (slash == path.npos) return readFileBelow(top, path, extraFlags, bytes);
  const Descriptor folder(openFolder(top, path.substr(0, slash), false));
  if (folder.get() < 0) return reasonFor(-folder.get());
  return readFileBelow(folder.get(), path.substr(slash + 1), extraFlags, bytes);
}

}  // namespace defmorph::batch
