// Where the run's own output goes: its screen, its confirmation and its
// failure report are meant for standard output. When standard output (or
// error) is the very file the run converts into (`defmorph F.DEF >
// XOLT-PC.NEW`), a line of its own there would land in the conversion, so
// it goes to the other standard descriptor instead, or, when that is the
// target too, nowhere. Async-signal-safe.
#pragma once

#include <sys/stat.h>

namespace defmorph::platform {

// Called once the target is open, or found before the run, with what fstat
// says of it: compares it (device and inode) with standard output and error.
void keepOwnOutputOff(const struct stat& target);

// Whether `file` is the run's standard output or error. Both are looked at
// once, on the first question: the run never moves them.
bool isStandardOutputOrError(const struct stat& file);

// Whether standard output is a pipe or a socket, from the same look.
bool isStandardOutputAPipe();

// The descriptor that output meant for `fd` goes to now: `fd` itself, the
// other standard descriptor, or -1 for nowhere.
int ownOutputFor(int fd);

}  // namespace defmorph::platform
