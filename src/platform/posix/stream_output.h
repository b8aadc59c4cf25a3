// Writing the target when it is a pipe or a device, open without blocking:
// its bytes go as fast as the reader makes room, but a reader that takes no
// byte for StallSeconds is given up on, so that a run whose break keys are
// ignored still ends instead of waiting for ever.
#pragma once

#include <sys/uio.h>

namespace defmorph::platform {

inline constexpr int StallSeconds = 30;

// Stores all of vectors[0..count), which it moves past what was taken, on
// the non-blocking `fd`: the bytes stored, fewer when the descriptor took
// none and gave no error, or -errno. An error, or -ETIMEDOUT once the
// descriptor has taken nothing for StallSeconds, stands for the whole call
// whatever it stored before.
long writeToStream(int fd, iovec* vectors, int count);

}  // namespace defmorph::platform
