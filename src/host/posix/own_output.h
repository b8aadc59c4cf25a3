// Where the run's own output goes: its screen, its confirmation and its
// failure report are meant for standard output. When standard output (or
// error) is the very file the run converts into (`defmorph F.DEF >
// XOLT-PC.NEW`), a line of its own there would land in the conversion, so
// it goes to the other standard descriptor instead, or, when that is the
// target too, nowhere. Async-signal-safe.
#pragma once

namespace defmorph::host {

// Called once the target is open as `target`: compares it (device and
// inode) with standard output and error.
void keepOwnOutputOff(int target);

// The descriptor that output meant for `fd` goes to now: `fd` itself, the
// other standard descriptor, or -1 for nowhere.
int ownOutputFor(int fd);

}  // namespace defmorph::host
