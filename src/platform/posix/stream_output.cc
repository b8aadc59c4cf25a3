#include "platform/posix/stream_output.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix/retrying.h"
#include "platform/posix/system_calls.h"

namespace defmorph::platform {
namespace {

long long millisecondsNow() {
  timespec now{};
  systemCalls.clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for room on `fd` until `deadline`: 0, or -ETIMEDOUT.
int awaitRoom(int fd, long long deadline) {
  for (;;) {
    const long long left = deadline - millisecondsNow();
    if (left <= 0) return -ETIMEDOUT;
    pollfd room{fd, POLLOUT, 0};
    // Room, or a hang-up or an error, which the next write then reports.
    const int ready = systemCalls.poll(&room, 1, static_cast<int>(left));
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return -errno;
  }
}

}  // namespace

long writeToStream(int fd, iovec* vectors, int count) {
  long stored = 0;
  // Set at the first full pipe after the last byte taken, so that the
  // clock is read only while the reader lags.
  long long deadline = 0;
  while (count > 0) {
    const long result = retrying([&] { return systemCalls.writev(fd, vectors, count); });
    if (result == -EAGAIN) {
      if (deadline == 0) deadline = millisecondsNow() + StallSeconds * 1000LL;
      if (const int waited = awaitRoom(fd, deadline); waited < 0) return waited;
      continue;
    }
    if (result < 0) return result;
    if (result == 0) break;
    stored += result;
    deadline = 0;
    auto taken = static_cast<std::size_t>(result);
    while (count > 0 && taken >= vectors->iov_len) {
      taken -= vectors->iov_len;
      ++vectors;
      --count;
    }
    if (count > 0) {
      vectors->iov_base = static_cast<char*>(vectors->iov_base) + taken;
      vectors->iov_len -= taken;
    }
  }
  return stored;
}

}  // namespace defmorph::platform
