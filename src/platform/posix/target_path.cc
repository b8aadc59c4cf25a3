#include "platform/posix/target_path.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string_view>

#include "platform/posix/descriptor.h"
#include "platform/posix/retrying.h"
#include "platform/posix/system_calls.h"

namespace defmorph::platform {
namespace {

// How often the last name may change between its look and its open (a
// link swapped in, the file swapped for another) before the open gives up.
constexpr int ChangeLimit = 40;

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

// A directory reached on the way, or the one the walk starts from (which
// may be AT_FDCWD).
int statDirectory(int directory, struct stat& info) {
  return systemCalls.fstatat(directory, "", &info, AT_EMPTY_PATH) == 0 ? 0 : -errno;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// Its owner may write a directory whatever its mode says.
bool shared(const struct stat& directory, uid_t runner) {
  return (directory.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
         (directory.st_uid != runner && directory.st_uid != 0);
}

// Whether the entry `entry` of `directory` may be followed (a link) or
// opened (the last entry): the rule of the header.
int judged(int directory, const struct stat& entry) {
  struct stat info;
  if (const int rc = statDirectory(directory, info); rc < 0) return rc;
  const uid_t runner = systemCalls.geteuid();
  if (!shared(info, runner)) return 0;
  if (entry.st_nlink != 1) return -EACCES;
  if (entry.st_uid == runner) return 0;
  const bool roots =
      entry.st_uid == 0 && (S_ISLNK(entry.st_mode) || (S_ISREG(entry.st_mode) && info.st_uid == 0));
  return roots ? 0 : -EACCES;
}

// Whether the link open as `link` is one of the kernel's own.
bool kernelLink(int link) {
  struct statfs info;
  return systemCalls.fstatfs(link, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The text of the pinned link `link`.
int linkText(int link, std::string& text) {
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
// is then what the opened file is. `follow` for a link of the kernel's,
// whose name only the kernel can follow.
int openPinned(int directory, const std::string& name, bool follow, const struct stat& pinned,
               int& fd, struct stat& info) {
  if (!follow) {
    if (const int rc = judged(directory, pinned); rc < 0) return rc;
  }
  if ((pinned.st_mode & 0222) == 0) return -EACCES;
  const int nofollow = follow ? 0 : O_NOFOLLOW;
  // Without waiting for a reader at the far end of a pipe.
  int opened = openAt(directory, name, O_WRONLY | O_NONBLOCK | nofollow);
  // A lease another program holds on the file (a file server's, for its
  // clients' caches) is being broken: wait as a plain open waits, until
  // its holder lets go or the kernel takes it back.
  if (opened == -EWOULDBLOCK && S_ISREG(pinned.st_mode))
    opened = openAt(directory, name, O_WRONLY | nofollow);
  // Gone, or a link now: the name changed under the open.
  if (opened == -ENOENT || opened == -ELOOP) return 1;
  if (opened < 0) return opened;
  Descriptor held(opened);
  if (const int rc = statOf(opened, info); rc < 0) return rc;
  if (!sameFile(info, pinned)) return 1;
  // A file is written blocking (F_SETFL takes the status flags whole); a
  // pipe or a device stays non-blocking, so that its writes can give up on
  // a reader that takes nothing.
  if (S_ISREG(info.st_mode) && systemCalls.fcntl(opened, F_SETFL, 0) < 0) return -errno;
  fd = held.release();
  return 0;
}

// Creates the file `name` where `directory` has no entry: its descriptor,
// -EEXIST when something took the name first, or another error. The locks
// are taken before it is handed on; when they cannot be, the file goes
// again while the name still leads to it: another program that opened it
// the moment it appeared and locked it first leaves no file of the run.
int createNew(int directory, const std::string& name, const TargetOpening& how, struct stat& info) {
  const int made = openAt(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (made < 0) return made;
  Descriptor held(made);
  if (const int rc = statOf(made, info); rc < 0) return rc;
  if (how.lockNew != nullptr) {
    if (const int locked = how.lockNew(made); locked < 0) {
      struct stat now;
      if (statAt(directory, name, now) == 0 && sameFile(now, info))
        systemCalls.unlinkat(directory, name.c_str(), 0);
      return locked;
    }
  }
  return held.release();
}

// Pins the link `name` of `directory`, looked at as `info`: 0 with `fd` open
// on that very link and `info` what it says of it, 1 when the entry is no
// longer that link (to be looked at again).
int pinLink(int directory, const std::string& name, struct stat& info, Descriptor& fd) {
  const int opened = openAt(directory, name, O_PATH | O_NOFOLLOW);
  if (opened == -ENOENT) return 1;
  if (opened < 0) return opened;
  fd.reset(opened);
  struct stat pinned;
  if (const int rc = statOf(opened, pinned); rc < 0) return rc;
  if (!S_ISLNK(pinned.st_mode) || !sameFile(pinned, info)) return 1;
  info = pinned;
  return 0;
}

// Where a walk stands: the directory it has reached (none yet: `start`),
// the names still to reach, and what it has met on the way.
struct WalkState {
  explicit WalkState(int from) : start(from) {}

  int start;
  Descriptor directory;
  std::deque<std::string> names;
  // The names of the path itself still to reach: link texts go before
  // them, so the front name is the path's own while the count is all.
  std::size_t ownNames = 0;
  int links = 0;
  int changes = 0;

  int at() const { return directory.get() < 0 ? start : directory.get(); }
  // Puts the walk back at the root, for a path or a link text that begins
  // there.
  int fromRoot() {
    const int root = openRoot();
    if (root < 0) return root;
    directory.reset(root);
    return 0;
  }
};

// What became of a link met on the walk.
enum class LinkStep { Walked, LookAgain, ThroughKernel };

// A link `name` of the directory reached, looked at as `info` and pinned
// as `entry` if it was opened: pinned now if not, counted, held to the
// rule; then a link of the kernel's is opened through, `entry` and `info`
// the entry it leads to, and another's text is put before the names still
// to reach. Gives a LinkStep, or -errno.
int followLink(WalkState& walk, const std::string& name, Descriptor& entry, struct stat& info,
               LinkStep& step) {
  if (entry.get() < 0) {
    const int pinned = pinLink(walk.at(), name, info, entry);
    if (pinned < 0) return pinned;
    if (pinned > 0) {
      step = LinkStep::LookAgain;
      return 0;
    }
  }
  if (++walk.links > LinkLimit) return -ELOOP;
  if (const int rc = judged(walk.at(), info); rc < 0) return rc;
  if (kernelLink(entry.get())) {
    const int led = openAt(walk.at(), name, O_PATH);
    if (led < 0) return led;
    entry.reset(led);
    if (const int rc = statOf(led, info); rc < 0) return rc;
    step = LinkStep::ThroughKernel;
    return 0;
  }
  std::string text;
  if (const int rc = linkText(entry.get(), text); rc < 0) return rc;
  putFirst(walk.names, text);
  if (text.front() == '/') {
    if (const int rc = walk.fromRoot(); rc < 0) return rc;
  }
  if (walk.names.empty()) walk.names.emplace_back(".");
  step = LinkStep::Walked;
  return 0;
}

// Walks `path` from `start` to its last entry. With `how`, `result` is then
// a descriptor open for writing on it. `info` says what the entry is.
int walk(int start, const std::string& path, const TargetOpening* how, int& result,
         struct stat& info, bool& created) {
  // Step 1: the path's names, from the root for a path that begins there.
  if (path.empty()) return -ENOENT;
  WalkState walk(start);
  if (path.front() == '/') {
    if (const int rc = walk.fromRoot(); rc < 0) return rc;
  }
  putFirst(walk.names, path);
  if (walk.names.empty()) walk.names.emplace_back(".");
  walk.ownNames = walk.names.size();

  while (!walk.names.empty()) {
    // Step 2: the next name; a "." on the way adds nothing. A name that
    // changed under the walk goes back to the front, a bounded number of
    // times.
    const bool own = walk.names.size() == walk.ownNames;
    if (own) --walk.ownNames;
    const std::string name = std::move(walk.names.front());
    walk.names.pop_front();
    const bool last = walk.names.empty();
    if (name == "." && !last) continue;
    const auto lookAgain = [&] {
      walk.names.push_front(name);
      if (own) ++walk.ownNames;
      return ++walk.changes <= ChangeLimit;
    };

    // Step 3: look at the entry. It is opened, to go on from or to hold
    // the file looked at while it is opened for writing and compared: a
    // file of the same number put in its place would otherwise pass for
    // it. A last entry only to be looked at is looked at by name; a link
    // is pinned before its text is read either way.
    Descriptor entry;
    int rc;
    if (last && how == nullptr) {
      rc = statAt(walk.at(), name, info);
    } else {
      rc = openAt(walk.at(), name, O_PATH | O_NOFOLLOW);
      if (rc >= 0) {
        entry.reset(rc);
        rc = statOf(rc, info);
      }
    }

    // Step 4: nothing at the last name: the file is created there, unless
    // the path's own entry was found before and is gone (made anew, it
    // would stand beside the spelling it was renamed to).
    if (rc == -ENOENT && last && how != nullptr) {
      if (own && how->found) return -ESTALE;
      const int made = createNew(walk.at(), name, *how, info);
      if (made != -EEXIST) {
        if (made < 0) return made;
        result = made;
        created = true;
        return 0;
      }
      // Something took the name after the look: look at it again.
      if (!lookAgain()) return -ELOOP;
      continue;
    }
    if (rc < 0) return rc;

    // Step 5: a link is followed only as the rule allows, its text walked
    // in its turn; a link of the kernel's leads to its entry at once.
    bool throughKernel = false;
    if (S_ISLNK(info.st_mode)) {
      LinkStep step;
      if (const int followed = followLink(walk, name, entry, info, step); followed < 0)
        return followed;
      if (step == LinkStep::LookAgain) {
        if (!lookAgain()) return -ELOOP;
        continue;
      }
      if (step == LinkStep::Walked) continue;
      throughKernel = true;
    }

    // Step 6: a directory on the way is where the walk goes on from.
    if (!last) {
      if (!S_ISDIR(info.st_mode)) return -ENOTDIR;
      walk.directory.reset(entry.release());
      continue;
    }

    // Step 7: the last entry, looked at, or opened for writing as it was
    // looked at; one that changed in between is looked at again.
    if (how == nullptr) return 0;
    if (S_ISDIR(info.st_mode)) return -EISDIR;
    const struct stat pinned = info;
    const int opened = openPinned(walk.at(), name, throughKernel, pinned, result, info);
    if (opened <= 0) return opened;
    if (!lookAgain()) return -ELOOP;
  }
  return -ENOENT;
}

}  // namespace

int openTargetPath(int start, const std::string& path, const TargetOpening& how,
                   struct stat& opened, bool* created) {
  int fd = -1;
  bool made = false;
  const int rc = walk(start, path, &how, fd, opened, made);
  if (created != nullptr) *created = rc == 0 && made;
  return rc < 0 ? rc : fd;
}

int lookTargetPath(int start, const std::string& path, struct stat& info) {
  int unused = -1;
  bool made = false;
  return walk(start, path, nullptr, unused, info, made);
}

}  // namespace defmorph::platform
