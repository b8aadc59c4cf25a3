// The key wait's branches that only the kernel's answers open: a job that
// is not, or no longer, the foreground job of its terminal reads nothing,
// and a keyboard that answers "nothing yet" or hangs up. The terminal here
// is the system-call table's.
#include "platform/posix/host_console.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/posix/system_calls.h"
#include "support/scoped_system_call.h"

namespace defmorph::platform {
namespace {

using testsupport::ScopedSystemCall;

struct Keyboard {
  // The answers of tcgetpgrp in turn, relative to the test's process group
  // (-1: no terminal); the last one stays.
  static inline std::vector<int> owners;
  static inline std::size_t looks = 0;
  static inline int pollsUntilKey = 0;
  static inline short revents = POLLIN;
  static inline int refusals = 0;  // reads answering EAGAIN first
  static inline int reads = 0;
  static inline int polls = 0;
};

TEST(KeyWait, ReadsOnlyInTheForegroundOfItsOwnTerminal) {
  struct Case {
    const char* name;
    std::vector<int> owners;
    int pollsUntilKey;
    short revents;
    int refusals;
    int reads;
  };
  const Case cases[] = {
      {"a key", {0}, 2, POLLIN, 0, 1},
      {"a keyboard left non-blocking answers nothing yet", {0}, 0, POLLIN, 1, 2},
      {"a hung-up keyboard", {0}, 0, POLLIN | POLLHUP, 0, 1},
      {"no terminal of its own", {-1}, 0, POLLIN, 0, 0},
      {"another job's terminal, and no shell to wait for", {1}, 0, POLLIN, 0, 0},
      {"the terminal lost during the wait, keys typed for the new owner",
       {0, 0, 1},
       2,
       POLLIN,
       0,
       0},
  };
  const ScopedSystemCall nanosleep(&SystemCalls::nanosleep,
                                   [](const timespec*, timespec*) { return 0; });
  const ScopedSystemCall tcflush(&SystemCalls::tcflush, [](int, int) { return 0; });
  // The stop that would wait for the foreground is dropped, as for an
  // orphaned process group.
  const ScopedSystemCall kill(&SystemCalls::kill, [](pid_t, int) { return 0; });
  const ScopedSystemCall tcgetpgrp(&SystemCalls::tcgetpgrp, [](int) {
    const auto& owners = Keyboard::owners;
    const int owner = owners[std::min(Keyboard::looks++, owners.size() - 1)];
    return owner < 0 ? -1 : realSystemCalls().getpgrp() + owner;
  });
  const ScopedSystemCall poll(&SystemCalls::poll, [](pollfd* fds, nfds_t, int) {
    if (++Keyboard::polls <= Keyboard::pollsUntilKey) return 0;
    fds->revents = Keyboard::revents;
    return 1;
  });
  const ScopedSystemCall read(&SystemCalls::read, [](int fd, void*, std::size_t) -> ssize_t {
    EXPECT_EQ(fd, STDIN_FILENO);
    ++Keyboard::reads;
    if (Keyboard::refusals-- > 0) {
      errno = EAGAIN;
      return -1;
    }
    return Keyboard::revents & POLLHUP ? 0 : 1;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keyboard::owners = c.owners;
    Keyboard::looks = 0;
    Keyboard::pollsUntilKey = c.pollsUntilKey;
    Keyboard::revents = c.revents;
    Keyboard::refusals = c.refusals;
    Keyboard::reads = Keyboard::polls = 0;
    waitForKey();
    EXPECT_EQ(Keyboard::reads, c.reads);
  }
}

}  // namespace
}  // namespace defmorph::platform
