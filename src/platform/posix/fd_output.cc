#include "platform/posix/fd_output.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "platform/posix/own_output.h"
#include "platform/posix/system_calls.h"

namespace defmorph::platform {

void writeAllTo(int fd, const char* bytes, std::size_t size) {
  fd = ownOutputFor(fd);
  if (fd < 0) return;
  while (size > 0) {
    const ssize_t written = systemCalls.write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      // A descriptor some earlier program left non-blocking refuses what
      // does not fit now; it takes the rest once there is room.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd room{fd, POLLOUT, 0};
        if (systemCalls.poll(&room, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace defmorph::platform
