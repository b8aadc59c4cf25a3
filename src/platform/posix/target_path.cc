#include "platform/posix/target_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>

#include "platform/posix/retrying.h"
#include "platform/posix/system_calls.h"

namespace defmorph::platform {
namespace {

// How often the last name may change between its look and its open (a
// link swapped in, the file swapped for another) before the open gives up.
constexpr int ChangeLimit = 40;

// A descriptor closed when it goes out of scope.
class Held {
 public:
  explicit Held(int fd = -1) : fd_(fd) {}
  ~Held() { reset(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) systemCalls.close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int openAt(int directory, const std::string& name, int flags, mode_t mode = 0) {
  return static_cast<int>(retrying([&] {
    return systemCalls.openat(directory, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  }));
}

int statOf(int fd, struct stat& info) { return systemCalls.fstat(fd, &info) == 0 ? 0 : -errno; }

// What the entry `name` of `directory` is, without following a link.
int statAt(int directory, const std::string& name, struct stat& info) {
  return systemCalls.fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

// A directory reached on the way, or the current one (AT_FDCWD).
int statDirectory(int directory, struct stat& info) {
  if (directory != AT_FDCWD) return statOf(directory, info);
  return systemCalls.fstatat(AT_FDCWD, ".", &info, 0) == 0 ? 0 : -errno;
}

// The names of `text` put before those still to reach, in order. A text
// that ends in a slash must name a directory, which the "." that stands
// for the slash then demands.
void putFirst(std::deque<std::string>& names, std::string_view text) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('/', at), text.size());
    if (end > at) parts.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  if (!text.empty() && text.back() == '/') parts.emplace_back(".");
  names.insert(names.begin(), parts.begin(), parts.end());
}

int openRoot() { return openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY); }

bool othersMayWrite(const struct stat& directory) {
  return (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool mayFollow(const struct stat& directory, const struct stat& link) {
  return !othersMayWrite(directory) || link.st_uid == systemCalls.geteuid() ||
         link.st_uid == directory.st_uid;
}

// The text of the pinned link `link`, found in `directory`, once the rule
// allows following it.
int followedText(int directory, int link, const struct stat& linkInfo, std::string& text) {
  struct stat directoryInfo;
  if (const int rc = statDirectory(directory, directoryInfo); rc < 0) return rc;
  if (!mayFollow(directoryInfo, linkInfo)) return -EACCES;
  char buffer[PATH_MAX + 1];
  const long length =
      retrying([&] { return systemCalls.readlinkat(link, "", buffer, sizeof buffer); });
  if (length < 0) return static_cast<int>(length);
  if (static_cast<std::size_t>(length) >= sizeof buffer) return -ENAMETOOLONG;
  // No link can hold an empty text; one that did would name nothing.
  if (length == 0) return -ENOENT;
  text.assign(buffer, static_cast<std::size_t>(length));
  return 0;
}

// Opens for writing the entry `name` of `directory` that was looked at as
// `pinned`: 1 when the entry changed since (to be looked at again). `info`
// is then what the opened file is.
int openPinned(int directory, const std::string& name, const struct stat& pinned, int& fd,
               struct stat& info) {
  if ((pinned.st_mode & 0222) == 0) return -EACCES;
  // Without waiting for a reader at the far end of a pipe.
  const int opened = openAt(directory, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  // Gone, or a link now: the name changed under the open.
  if (opened == -ENOENT || opened == -ELOOP) return 1;
  if (opened < 0) return opened;
  Held held(opened);
  if (const int rc = statOf(opened, info); rc < 0) return rc;
  if (info.st_dev != pinned.st_dev || info.st_ino != pinned.st_ino) return 1;
  // Back to the status flags of a plain open, which F_SETFL takes whole.
  if (systemCalls.fcntl(opened, F_SETFL, O_WRONLY | O_NOFOLLOW) < 0) return -errno;
  fd = held.release();
  return 0;
}

// Pins the link `name` of `directory`, looked at as `info`: 0 with `fd` open
// on that very link and `info` what it says of it, 1 when the entry is no
// longer that link (to be looked at again).
int pinLink(int directory, const std::string& name, struct stat& info, Held& fd) {
  const int opened = openAt(directory, name, O_PATH | O_NOFOLLOW);
  if (opened == -ENOENT) return 1;
  if (opened < 0) return opened;
  fd.reset(opened);
  struct stat pinned;
  if (const int rc = statOf(opened, pinned); rc < 0) return rc;
  if (!S_ISLNK(pinned.st_mode) || pinned.st_dev != info.st_dev || pinned.st_ino != info.st_ino)
    return 1;
  info = pinned;
  return 0;
}

// Walks `path` to its last entry. With `create`, `result` is then a
// descriptor open for writing on it. `info` says what the entry is.
int walk(const std::string& path, bool create, int& result, struct stat& info) {
  if (path.empty()) return -ENOENT;
  // A relative name starts from the current directory itself, which the
  // run never leaves: it needs no descriptor of its own.
  Held directory;
  if (path.front() == '/') {
    const int root = openRoot();
    if (root < 0) return root;
    directory.reset(root);
  }
  const auto at = [&] { return directory.get() < 0 ? AT_FDCWD : directory.get(); };
  std::deque<std::string> names;
  putFirst(names, path);
  if (names.empty()) names.emplace_back(".");
  int links = 0;
  int changes = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    const bool last = names.empty();
    if (name == "." && !last) continue;

    // An entry is opened, to go on from or to hold the file looked at while
    // it is opened for writing and compared: a file of the same number put
    // in its place would otherwise pass for it. A last entry only to be
    // looked at is looked at by name; a link is pinned before its text is
    // read either way.
    Held entry;
    int rc;
    if (last && !create) {
      rc = statAt(at(), name, info);
    } else {
      rc = openAt(at(), name, O_PATH | O_NOFOLLOW);
      if (rc >= 0) {
        entry.reset(rc);
        rc = statOf(rc, info);
      }
    }
    if (rc == -ENOENT && last && create) {
      const int made = openAt(at(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
      if (made != -EEXIST) {
        if (made < 0) return made;
        Held held(made);
        if (const int statRc = statOf(made, info); statRc < 0) return statRc;
        result = held.release();
        return 0;
      }
      // Something took the name after the look: look at it again.
      if (++changes > ChangeLimit) return -ELOOP;
      names.push_front(name);
      continue;
    }
    if (rc < 0) return rc;

    if (S_ISLNK(info.st_mode)) {
      if (entry.get() < 0) {
        const int pinned = pinLink(at(), name, info, entry);
        if (pinned < 0) return pinned;
        if (pinned > 0) {
          if (++changes > ChangeLimit) return -ELOOP;
          names.push_front(name);
          continue;
        }
      }
      if (++links > LinkLimit) return -ELOOP;
      std::string text;
      if (const int textRc = followedText(at(), entry.get(), info, text); textRc < 0) return textRc;
      putFirst(names, text);
      if (text.front() == '/') {
        const int root = openRoot();
        if (root < 0) return root;
        directory.reset(root);
      }
      if (names.empty()) names.emplace_back(".");
      continue;
    }
    if (!last) {
      if (!S_ISDIR(info.st_mode)) return -ENOTDIR;
      directory.reset(entry.release());
      continue;
    }
    if (!create) return 0;
    if (S_ISDIR(info.st_mode)) return -EISDIR;
    const struct stat pinned = info;
    const int opened = openPinned(at(), name, pinned, result, info);
    if (opened <= 0) return opened;
    if (++changes > ChangeLimit) return -ELOOP;
    names.push_front(name);
  }
  return -ENOENT;
}

}  // namespace

int openTargetPath(const std::string& path, struct stat& opened) {
  int fd = -1;
  const int rc = walk(path, true, fd, opened);
  return rc < 0 ? rc : fd;
}

int lookTargetPath(const std::string& path, struct stat& info) {
  int unused = -1;
  return walk(path, false, unused, info);
}

}  // namespace defmorph::platform
