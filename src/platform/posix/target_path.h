// Reaching the target by its name one entry at a time, so that the file
// checked is the file opened, however others change the names on the way.
//
// Each entry is reached relative to the directory reached before it, never
// following a symbolic link by name. A link met anywhere (the target's own
// name, or a name on the way its text leads through) is pinned, held to
// the link rule, and its text read from the very link pinned; only then is
// that text walked in its turn. At most LinkLimit links are followed, as
// the kernel allows.
//
// The link rule: a link that sits in a directory others may write could
// have been planted there by any of them, pointing at a file only the
// runner may write. It is followed only when the runner made it, when the
// directory's owner did, or when nobody else can have. "Others" are the
// directory's group as well as the rest of the world: a group-writable
// directory is shared with every member of the group.
#pragma once

#include <sys/stat.h>

#include <string>

namespace defmorph::platform {

inline constexpr int LinkLimit = 40;

// A descriptor open for writing (close-on-exec, blocking) on the file the
// name `path` leads to, created with mode 0666 before the umask where no
// entry is; -errno otherwise. The file is created only with every link on
// the way allowed and nothing at its name, so a refusal leaves no file
// behind. A link the rule forbids gives -EACCES, as does an existing file
// without any write permission; a directory gives -EISDIR; too many links
// -ELOOP. A pipe that nobody reads is refused at once (-ENXIO). `opened`
// is then what the opened file is (fstat).
int openTargetPath(const std::string& path, struct stat& opened);

// What the name `path` leads to now, reached the same way and under the
// same rule, without opening or creating it: 0 with `info` filled, or
// -errno.
int lookTargetPath(const std::string& path, struct stat& info);

}  // namespace defmorph::platform
