// Kernel calls cut short by a signal are made again.
#pragma once

#include <cerrno>

namespace defmorph::platform {

// Retries a call cut short by a signal; gives its result, or -errno.
template <typename Call>
long retrying(Call call) {
  long result;
  do {
    result = call();
  } while (result < 0 && errno == EINTR);
  return result < 0 ? -errno : result;
}

}  // namespace defmorph::platform
