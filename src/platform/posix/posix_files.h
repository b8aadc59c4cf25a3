// The POSIX host's files for a conversion that is not the program's own:
// one of several that a process runs side by side, each in a folder of its
// own.
#pragma once

#include <memory>

#include "host/files.h"

namespace defmorph::platform {

// The host's file system, every rule of hostFiles() kept (the target's link
// rule, its lock, its sync and its end check), with relative names taken
// from the directory open as `directory` instead of the current directory,
// and the process's standard output left out of it: that conversion's run
// writes nothing there. `directory` must stay open while the files are in
// use; each call gives files of their own, for one conversion at a time.
std::unique_ptr<host::HostFiles> filesBelow(int directory);

}  // namespace defmorph::platform
