#include "batch/posix/batch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/sha256.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/system_calls.h"

namespace defmorph::batch {

using platform::Descriptor;
using platform::systemCalls;

std::string reasonFor(int error) {
  char buffer[128];
  return strerror_r(error, buffer, sizeof buffer);
}

int readAll(int fd, std::string& bytes) {
  bytes.clear();
  char block[65536];
  for (;;) {
    const ssize_t count = systemCalls.read(fd, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return errno;
    if (count == 0) return 0;
    bytes.append(block, static_cast<std::size_t>(count));
  }
}

int openFileBelow(int directory, const std::string& name, int extraFlags, int& fd,
                  struct stat* opened) {
  fd = systemCalls.openat(directory, name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags, 0);
  if (fd < 0) return errno;
  struct stat info;
  if (systemCalls.fstat(fd, &info) < 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return ENODEV;
  if (opened != nullptr) *opened = info;
  return 0;
}

int openFolder(int top, std::string_view path, bool create, bool* made) {
  if (made != nullptr) *made = false;
  Descriptor current;
  int at = top;
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part(path.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    bool madeNow = false;
    if (create) {
      madeNow = systemCalls.mkdirat(at, part.c_str(), 0777) == 0;
      if (!madeNow && errno != EEXIST) return -errno;
    }
    if (made != nullptr) *made = madeNow;
    const int next =
        systemCalls.openat(at, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (next < 0) return -errno;
    current.reset(next);
    at = next;
  }
  if (current.get() < 0) {
    const int copy = systemCalls.dup(top);
    return copy < 0 ? -errno : copy;
  }
  return current.release();
}

int makeFolders(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != path.npos; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (systemCalls.mkdirat(AT_FDCWD, prefix.c_str(), 0777) < 0 && errno != EEXIST) return errno;
  }
  if (systemCalls.mkdirat(AT_FDCWD, path.c_str(), 0777) < 0 && errno != EEXIST) return errno;
  return 0;
}

std::string digestBelow(int top, const std::string& path, int extraFlags, FileDigest& digest) {
  const std::size_t slash = path.rfind('/');
  Descriptor folder(slash == path.npos
                        ? systemCalls.dup(top)
                        : openFolder(top, std::string_view(path).substr(0, slash), false));
  if (folder.get() < 0) return reasonFor(slash == path.npos ? errno : -folder.get());
  int fd;
  int error = openFileBelow(folder.get(), path.substr(slash + 1), extraFlags, fd);
  const Descriptor file(fd);
  Sha256 sha;
  char block[65536];
  while (error == 0) {
    const ssize_t count = systemCalls.read(fd, block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) error = errno;
    if (count <= 0) break;
    sha.add({block, static_cast<std::size_t>(count)});
  }
  if (error != 0) return reasonFor(error);
  digest.bytes = sha.size();
  digest.sha256 = sha.hex();
  return "";
}

}  // namespace defmorph::batch
