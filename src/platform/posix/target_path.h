// Reaching the target by its name one entry at a time, so that the file
// checked is the file opened, however others change the names on the way.
//
// Each entry is reached relative to the directory reached before it, the
// first relative to a starting directory (the current one, AT_FDCWD),
// never following a symbolic link by name. A link met anywhere (the
// target's own name, or a name on the way its text leads through) is
// pinned, held to the rule, and its text read from the very link pinned;
// only then is that text walked in its turn. At most LinkLimit links are
// followed, as the kernel allows. A link of the kernel's own (one on /proc:
// /proc/self, or a descriptor's /proc/self/fd/1) holds no path to walk
// ("pipe:[4711]", "/home/me/log (deleted)"): the kernel leads through it,
// to the very file or directory it stands for.
//
// The rule. A directory is shared when its group or others may write it,
// or when it belongs to anyone but the runner and root (its owner may
// write it, whatever its mode). Anything in a shared directory may have
// been put there by another user, so there
//   - a link is followed only when it belongs to the runner or to root;
//   - an existing file is opened only when it belongs to the runner, or to
//     root in a directory of root's;
//   - a pipe or a device only when it belongs to the runner;
// and each only when it has a single name: a second (hard) link to any
// file can be made wherever the kernel does not guard hard links. Every
// directory is judged for itself, those reached through a shared one
// included, so a directory another user owns vouches for nothing in it.
// A file created where nothing was is made with O_EXCL: nothing can lead
// that create astray.
#pragma once

#include <sys/stat.h>

#include <string>

namespace defmorph::platform {

inline constexpr int LinkLimit = 40;

struct TargetOpening {
  // The path's own entry was there when the run found it: if it is gone
  // by now, nothing is created in its place (-ESTALE).
  bool found = false;
  // Takes the locks on a file the open creates, before it is handed on.
  // When it fails the file is removed again (while the name still leads
  // to it) and its error is the open's.
  int (*lockNew)(int fd) = nullptr;
};

// A descriptor open for writing (close-on-exec) on the file the name
// `path` leads to from `start`, created with mode 0666 before the umask
// where no entry is; -errno otherwise. The file is created only with every
// link on the way allowed and nothing at its name, so a refusal leaves no
// file behind. What the rule refuses gives -EACCES, as does an existing
// file without any write permission; a directory gives -EISDIR; too many
// links -ELOOP. A pipe that nobody reads is refused at once (-ENXIO). A
// regular file is open for blocking writes, waiting for a lease on it to be
// given up as any open does; a pipe or a device stays non-blocking. `opened`
// is then what the opened file is (fstat), and `created`, where given,
// whether the open made the file (and took its locks with `lockNew`).
int openTargetPath(int start, const std::string& path, const TargetOpening& how,
                   struct stat& opened, bool* created = nullptr);

// What the name `path` leads to now, reached the same way and links held
// to the same rule, without opening or creating it: 0 with `info` filled,
// or -errno.
int lookTargetPath(int start, const std::string& path, struct stat& info);

}  // namespace defmorph::platform
