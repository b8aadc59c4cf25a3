// An open descriptor, closed when it goes out of scope, so that no path out
// of a function that opened it leaves it open. -1 holds none.
#pragma once

#include <utility>

#include "platform/posix/system_calls.h"

namespace defmorph::platform {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held, then holds `fd`.
  void reset(int fd = -1) {
    if (fd_ >= 0) systemCalls.close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace defmorph::platform
