#include "platform/posix/fd_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/own_output.h"
#include "platform/posix/system_calls.h"

namespace defmorph::platform {

int writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = systemCalls.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // A descriptor left non-blocking refuses what does not fit now; it
      // takes the rest once there is room.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd room{fd, POLLOUT, 0};
        if (systemCalls.poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void writeAllTo(int fd, const char* bytes, std::size_t size) {
  fd = ownOutputFor(fd);
  if (fd >= 0) writeWhole(fd, {bytes, size});
}

}  // namespace defmorph::platform
