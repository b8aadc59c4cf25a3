#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/platform.h"
#include "platform/posix/host_failure.h"
#include "platform/posix/own_output.h"
#include "platform/posix/retrying.h"
#include "platform/posix/stream_output.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/target_path.h"

namespace defmorph::platform {
namespace {

// Opened without waiting for a peer at the other end of a pipe; reads and
// writes then wait as usual, so the flag comes off again.
int openAtOnce(int root, const std::string& path, int flags, mode_t mode = 0) {
  const int fd = static_cast<int>(retrying([&] {
    return systemCalls.openat(root, path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
  }));
  if (fd < 0) return fd;
  // The status flags it was opened with, as F_GETFL would give them back
  // (F_SETFL takes no other): one call instead of two.
  if (systemCalls.fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int error = errno;
    systemCalls.close(fd);
    return -error;
  }
  return fd;
}

// Whether `fd` is a regular file; one the host cannot tell counts as one,
// so that its errors stand.
bool isRegularFile(int fd) {
  struct stat info;
  return systemCalls.fstat(fd, &info) != 0 || S_ISREG(info.st_mode);
}

// A file system that keeps no locks of a kind has nothing to conflict with.
bool locksUnsupported(int result) {
  return result == -ENOLCK || result == -EOPNOTSUPP || result == -EINVAL;
}

// The one exclusive lock, of both kinds Linux programs ask for.
int lockFile(int fd) {
  const int whole =
      static_cast<int>(retrying([&] { return systemCalls.flock(fd, LOCK_EX | LOCK_NB); }));
  if (whole < 0 && !locksUnsupported(whole)) return whole;
  // Programs that lock records (fcntl, lockf) see only record locks, and
  // a lock of the open file itself goes with this descriptor as flock's
  // does. Either kind held elsewhere is a conflict.
  struct flock record = {};
  record.l_type = F_WRLCK;
  record.l_whence = SEEK_SET;
  const int records =
      static_cast<int>(retrying([&] { return systemCalls.fcntlLock(fd, F_OFD_SETLK, &record); }));
  if (records == -EACCES || records == -EAGAIN) return -EWOULDBLOCK;
  return records < 0 && !locksUnsupported(records) ? records : 0;
}

// What a name is, from the answer `looked` of a stat or lstat of it.
int kindOf(int looked, const struct stat& info, host::EntryKind& kind) {
  if (looked != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return -errno;
    kind = host::EntryKind::Missing;
    return 0;
  }
  kind = S_ISDIR(info.st_mode) ? host::EntryKind::Directory : host::EntryKind::File;
  return 0;
}

// A source that is the run's own standard output or error (the same pipe
// or file) would be read while the run writes it, and a terminal waits for
// typing with its line editing off: neither would ever end.
bool ownEnd(int fd, const struct stat& source) {
  // A regular file is never a terminal: no need to ask.
  if (!S_ISREG(source.st_mode) && systemCalls.isatty(fd)) return true;
  return isStandardOutputOrError(source);
}

// Relative names start from `root_`: the current directory for the
// program's own files, a folder held open for a conversion among others.
// Only the program's own files keep its output off the target: another
// conversion's run writes none there.
class PosixFiles final : public host::HostFiles {
 public:
  explicit PosixFiles(int root = AT_FDCWD) : root_(root) {}

  int entryKind(const std::string& path, host::EntryKind& kind) override {
    struct stat info;
    return kindOf(systemCalls.fstatat(root_, path.c_str(), &info, 0), info, kind);
  }

  // Asked of the target's name as the run finds it: the answer is kept
  // for the questions about that entry that follow (foreseeTarget,
  // permissions).
  int entryItself(const std::string& path, host::EntryKind& kind) override {
    look_.path = path;
    look_.result = systemCalls.fstatat(root_, path.c_str(), &look_.info, AT_SYMLINK_NOFOLLOW) == 0
                       ? 0
                       : -errno;
    look_.kept = true;
    if (look_.result < 0) errno = -look_.result;
    return kindOf(look_.result == 0 ? 0 : -1, look_.info, kind);
  }

  // Of the entry itself: what a link leads to is judged where the walk to
  // the target reaches it, under the walk's rule, and nowhere else. An
  // entry the run's first look found writable, or absent, is not looked at
  // again: the walk that opens it refuses an entry without write
  // permission by the bits of the very entry it opens, with the failure
  // this check gives, so only a refusal needs a look of now.
  int permissions(const std::string& path) override {
    const bool kept = look_.kept && look_.path == path;
    look_.kept = false;
    if (kept && (look_.result < 0 || (look_.info.st_mode & 0222) != 0))
      return look_.result < 0 ? look_.result : static_cast<int>(look_.info.st_mode & 07777);
    struct stat info;
    if (systemCalls.fstatat(root_, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
    return static_cast<int>(info.st_mode & 07777);
  }

  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    names.clear();
    DIR* directory = openDirectory(path);
    // Searchable but not readable: entries open by name, none can be listed.
    if (directory == nullptr) return errno == EACCES ? 0 : -errno;
    errno = 0;
    while (const dirent* entry = systemCalls.readdir(directory)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.emplace_back(entry->d_name);
    }
    const int error = errno;
    systemCalls.closedir(directory);
    return error != 0 ? -error : 0;
  }

  int openForReading(const std::string& path) override {
    const int fd = openAtOnce(root_, path, O_RDONLY);
    if (fd < 0) return fd;
    struct stat info;
    if (systemCalls.fstat(fd, &info) != 0) return fd;
    const int refusal = S_ISDIR(info.st_mode) ? -EISDIR : ownEnd(fd, info) ? -EACCES : 0;
    if (refusal < 0) {
      systemCalls.close(fd);
      return refusal;
    }
    know(fd, info);
    return fd;
  }

  // The look the run's finding of the target took a moment before is the
  // walk's own for a name in the current directory that is no link.
  void foreseeTarget(const std::string& path) override {
    if (root_ != AT_FDCWD) return;
    const bool kept = look_.kept && look_.path == path && path.find('/') == std::string::npos &&
                      (look_.result < 0 || !S_ISLNK(look_.info.st_mode));
    if (kept) {
      if (look_.result == 0) keepOwnOutputOff(look_.info);
      return;
    }
    struct stat info;
    if (lookTargetPath(AT_FDCWD, path, info) == 0) keepOwnOutputOff(info);
  }

  // A file the walk creates is locked before it is handed back: when
  // another program took the lock first, the walk removes the file again,
  // and the refused run leaves nothing behind.
  int openForWriting(const host::TargetEntry& target) override {
    struct stat info;
    bool created = false;
    const int fd = openTargetPath(root_, target.path, {target.found, lockFile}, info, &created);
    if (fd < 0) return fd;
    lockedAtOpen_ = created ? fd : -1;
    if (root_ == AT_FDCWD) keepOwnOutputOff(info);
    know(fd, info);
    knownIsStream_ = !S_ISREG(info.st_mode);
    return fd;
  }

  long read(int fd, char* buffer, std::size_t size) override {
    return retrying([&] { return systemCalls.read(fd, buffer, size); });
  }

  long long fileLength(int fd) override {
    if (fd == known_) return knownLength_;
    struct stat info;
    if (systemCalls.fstat(fd, &info) != 0) return -errno;
    return S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : 0;
  }

  long write(int fd, const char* bytes, std::size_t size) override {
    if (fd == known_ && knownIsStream_) {
      iovec vector{const_cast<char*>(bytes), size};
      return toStream(fd, &vector, 1);
    }
    return retrying([&] { return systemCalls.write(fd, bytes, size); });
  }

  long writePieces(int fd, std::span<const host::Piece> pieces) override {
    // Pieces that follow each other in memory go as one vector: the writer
    // hands over a stretch of them. More vectors than one call takes go in
    // several calls, the next only after the last stored all it carried.
    iovec vectors[64];
    const bool stream = fd == known_ && knownIsStream_;
    long stored = 0;
    for (std::size_t next = 0; next < pieces.size();) {
      int count = 0;
      std::size_t carried = 0;
      for (; next < pieces.size(); ++next) {
        const host::Piece& piece = pieces[next];
        const bool follows = count > 0 && static_cast<const char*>(vectors[count - 1].iov_base) +
                                                  vectors[count - 1].iov_len ==
                                              piece.bytes;
        if (follows) {
          vectors[count - 1].iov_len += piece.size;
        } else {
          if (count == static_cast<int>(std::size(vectors))) break;
          vectors[count++] = {const_cast<char*>(piece.bytes), piece.size};
        }
        carried += piece.size;
      }
      const long result = stream ? toStream(fd, vectors, count)
                                 : retrying([&] { return systemCalls.writev(fd, vectors, count); });
      if (result < 0) return stream || stored == 0 ? result : stored;
      stored += result;
      if (static_cast<std::size_t>(result) < carried) break;
    }
    return stored;
  }

  int truncate(int fd) override {
    const int result = static_cast<int>(retrying([&] { return systemCalls.ftruncate(fd, 0); }));
    // A pipe or a device holds no earlier bytes to cut.
    return result == -EINVAL && !isRegularFile(fd) ? 0 : result;
  }

  // A file the open created holds both locks already, taken before anyone
  // else could open it.
  int lock(int fd) override { return fd == lockedAtOpen_ ? 0 : lockFile(fd); }

  int sync(int fd) override {
    const int result = static_cast<int>(retrying([&] { return systemCalls.fsync(fd); }));
    // A pipe or a device without a store of its own has nothing to sync; a
    // file that cannot be synced has not reached its device (a file
    // system turned read-only by an error answers so).
    return (result == -EINVAL || result == -EROFS) && !isRegularFile(fd) ? 0 : result;
  }

  int identity(int fd, host::FileIdentity& identity) override {
    if (fd == known_) {
      identity = knownIdentity_;
      return 0;
    }
    struct stat info;
    if (systemCalls.fstat(fd, &info) != 0) return -errno;
    identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    return 0;
  }

  int checkWritten(int fd, const std::string& path, std::uint64_t stored) override {
    struct stat open;
    if (systemCalls.fstat(fd, &open) != 0) return -errno;
    if (S_ISREG(open.st_mode) && static_cast<std::uint64_t>(open.st_size) != stored) return -ESTALE;
    // Found again the way it was opened, links and their rule included.
    struct stat named;
    if (lookTargetPath(root_, path, named) < 0 || named.st_dev != open.st_dev ||
        named.st_ino != open.st_ino)
      return -ESTALE;
    return 0;
  }

  int close(int fd) override {
    if (fd == known_) known_ = -1;
    if (fd == lockedAtOpen_) lockedAtOpen_ = -1;
    // A close interrupted by a signal has still released the descriptor.
    return systemCalls.close(fd) == 0 || errno == EINTR ? 0 : -errno;
  }

  int currentDirectory(std::string& path) override {
    // A folder held open has no name to give: it stands as the root, with
    // nothing above it for ".." to climb to.
    if (root_ != AT_FDCWD) {
      path.assign(1, '/');
      return 0;
    }
    path.assign(256, '\0');
    while (systemCalls.getcwd(path.data(), path.size()) == nullptr) {
      if (errno != ERANGE) return -errno;
      path.resize(path.size() * 2);
    }
    path.resize(path.find('\0'));
    return 0;
  }

  failure::Failure failureFor(host::HostAction action, int error) const override {
    return errnoFailure(action, error);
  }

 private:
  DIR* openDirectory(const std::string& path) {
    if (root_ == AT_FDCWD) return systemCalls.opendir(path.c_str());
    const int fd = static_cast<int>(retrying([&] {
      return systemCalls.openat(root_, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    }));
    if (fd < 0) {
      errno = -fd;
      return nullptr;
    }
    DIR* const directory = systemCalls.fdopendir(fd);
    if (directory == nullptr) {
      const int error = errno;
      systemCalls.close(fd);
      errno = error;
    }
    return directory;
  }

  // The file a descriptor is open on never changes: the look each open
  // takes anyway answers the identity and the length asked for right
  // after it.
  void know(int fd, const struct stat& info) {
    known_ = fd;
    knownIsStream_ = false;
    knownStalled_ = false;
    knownIdentity_ = {static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
    knownLength_ = S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : 0;
  }

  // A pipe or a device the run writes: once it has been given up on, every
  // later hand-over fails at once instead of waiting its time again.
  long toStream(int fd, iovec* vectors, int count) {
    if (knownStalled_) return -ETIMEDOUT;
    const long result = writeToStream(fd, vectors, count);
    knownStalled_ = result == -ETIMEDOUT;
    return result;
  }

  // The last look at an entry itself (entryItself), kept until
  // permissions() has asked about it.
  struct Look {
    bool kept = false;
    std::string path;
    int result = 0;
    struct stat info {};
  };

  const int root_;
  Look look_;
  // The target descriptor whose file the open created and locked.
  int lockedAtOpen_ = -1;
  int known_ = -1;
  host::FileIdentity knownIdentity_{};
  long long knownLength_ = 0;
  // The target open is a pipe or a device, left non-blocking.
  bool knownIsStream_ = false;
  bool knownStalled_ = false;
};

}  // namespace

host::HostFiles& hostFiles() {
  static PosixFiles files;
  return files;
}

std::unique_ptr<host::HostFiles> filesBelow(int directory) {
  return std::make_unique<PosixFiles>(directory);
}

}  // namespace defmorph::platform
