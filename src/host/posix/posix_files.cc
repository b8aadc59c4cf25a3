/*
 * Carries out file operations through POSIX calls and reports failure as a negated errno value,
 * which the caller can tell from a descriptor, a byte count or zero. failureFor() passes an error
 * and the action that met it to errnoFailure(), since the same error means different failures for
 * different actions. The object holds no state of its own; descriptors belong to the caller until
 * passed to close().
 */
#include "host/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "host/posix/host_failure.h"

namespace defmorph::host {
namespace {

// Retries a call cut short by a signal; every other result is the caller's.
template <typename Call>
long retrying(Call call) {
  long result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  // A call failing with ENOENT gives -ENOENT; zero and above pass through, so a short read or
  // write is the caller's to continue.
  return result < 0 ? -errno : result;
}

using valuetext::EntryKind;
using valuetext::HostAction;

class PosixFiles final : public valuetext::HostFiles {
 public:
  int entryKind(const std::string& path, EntryKind& kind) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      // ENOTDIR means a leading part of the path is no directory, so nothing can exist there: an
      // answer, not an error.
      if (errno == ENOENT || errno == ENOTDIR) {
        kind = EntryKind::Missing;
        return 0;
      }
      return -errno;
    }
    kind = S_ISDIR(info.st_mode) ? EntryKind::Directory : EntryKind::File;
    return 0;
  }

  int permissions(const std::string& path) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return -errno;
    return static_cast<int>(info.st_mode & 07777);
  }

  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    DIR* directory = ::opendir(path.c_str());
    if (directory == nullptr) return -errno;
    names.clear();
    // readdir returns null both at the end and on failure; only errno tells them apart, so it must
    // start at zero.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    }
    // Taken before closedir, which may change errno. On an error, names keeps the entries read so
    // far.
    const int error = errno;
    ::closedir(directory);
    return error != 0 ? -error : 0;
  }

  int openForReading(const std::string& path) override {
    const int fd = static_cast<int>(
        retrying([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (fd < 0) return fd;
    struct stat info;
    // Opening a directory read-only succeeds on POSIX, so it is turned away here rather than at
    // the first read.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      return -EISDIR;
    }
    return fd;
  }

  // Without O_TRUNC, an existing file keeps its contents until truncate() is called. The umask
  // narrows 0666 for a new file.
  int openForWriting(const std::string& path) override {
    return static_cast<int>(retrying(
        [&] { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666); }));
  }

  long read(int fd, char* buffer, std::size_t size) override {
    return retrying([&] { return ::read(fd, buffer, size); });
  }

  long long fileLength(int fd) override {
    struct stat info;
    if (::fstat(fd, &info) != 0) return -errno;
    // Pipes and devices have no meaningful st_size, so they report 0, the same as an empty file.
    return S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : 0;
  }

  long write(int fd, const char* bytes, std::size_t size) override {
    return retrying([&] { return ::write(fd, bytes, size); });
  }

  long writePieces(int fd, std::span<const valuetext::Piece> pieces) override {
    // The writer gathers a handful of pieces, far below IOV_MAX.
    iovec vectors[64];
    if (pieces.size() > std::size(vectors)) return -EINVAL;
    for (std::size_t i = 0; i < pieces.size(); ++i)
      vectors[i] = {const_cast<char*>(pieces[i].bytes), pieces[i].size};
    return retrying([&] { return ::writev(fd, vectors, static_cast<int>(pieces.size())); });
  }

  int truncate(int fd) override {
    return static_cast<int>(retrying([&] { return ::ftruncate(fd, 0); }));
  }

  int close(int fd) override {
    // A close interrupted by a signal has still released the descriptor.
    return ::close(fd) == 0 || errno == EINTR ? 0 : -errno;
  }

  int currentDirectory(std::string& path) override {
    path.assign(256, '\0');
    // ERANGE means the buffer is too small: a 300-byte path fails at 256 and fits at 512.
    while (::getcwd(path.data(), path.size()) == nullptr) {
      if (errno != ERANGE) return -errno;
      path.resize(path.size() * 2);
    }
    // Drops the terminator and the unused zero bytes after it.
    path.resize(path.find('\0'));
    return 0;
  }

  failure::Failure failureFor(HostAction action, int error) const override {
    return errnoFailure(action, error);
  }
};

}  // namespace

valuetext::HostFiles& hostFiles() {
  static PosixFiles files;
  return files;
}

}  // namespace defmorph::host
