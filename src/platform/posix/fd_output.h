// Writing whole buffers to a descriptor. Async-signal-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace defmorph::platform {

// Writes all of `bytes` to `fd`: retries after interruptions and short
// writes, and waits for room on a descriptor some earlier program left
// non-blocking. 0, or the errno of the write the host refused.
int writeWhole(int fd, std::string_view bytes);

// Screen output: writes all of bytes[0..size) unless the host refuses, and
// drops it then (a hung-up terminal, a closed pipe), since nothing on the
// screen may end the run. Output for standard output or error goes where
// ownOutputFor() says, so never into the target.
void writeAllTo(int fd, const char* bytes, std::size_t size);

}  // namespace defmorph::platform
