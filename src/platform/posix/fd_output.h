// Writing to a descriptor without failing: screen output that the host
// refuses (a hung-up terminal, a closed pipe) is dropped, since nothing on the
// screen may end the run. Async-signal-safe.
#pragma once

#include <cstddef>

namespace defmorph::platform {

// Writes all of bytes[0..size) unless the host refuses; retries after
// interruptions and short writes, and waits for room on a descriptor left
// non-blocking. Output for standard output or error goes where
// ownOutputFor() says, so never into the target.
void writeAllTo(int fd, const char* bytes, std::size_t size);

}  // namespace defmorph::platform
