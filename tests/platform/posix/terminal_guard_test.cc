// The guard's branches that only the kernel's answers open: a descriptor
// that refuses for now, a keyboard that never goes quiet or hangs up, and a
// stop the kernel drops. The terminal here is the system-call table's.
#include "platform/posix/terminal_guard.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/posix/fd_output.h"
#include "platform/posix/system_calls.h"
#include "support/scoped_system_call.h"

namespace defmorph::platform {
namespace {

using testsupport::ScopedSystemCall;

TEST(WriteAllTo, RetriesWhatTheDescriptorRefusesForNow) {
  struct Case {
    const char* name;
    int refusal;
    std::string arrives;
  };
  const Case cases[] = {
      {"interrupted", EINTR, "0123456789"},
      {"left non-blocking, full for now", EAGAIN, "0123456789"},
      {"hung up: the rest is dropped", EIO, ""},
  };
  static int refusal;
  static int calls;
  static int polls;
  static std::string written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refusal = c.refusal;
    calls = polls = 0;
    written.clear();
    // Every other call refuses; the others take three bytes at most.
    const ScopedSystemCall write(&SystemCalls::write,
                                 [](int, const void* bytes, std::size_t size) -> ssize_t {
                                   if (calls++ % 2 == 0) {
                                     errno = refusal;
                                     return -1;
                                   }
                                   const std::size_t taken = std::min<std::size_t>(size, 3);
                                   written.append(static_cast<const char*>(bytes), taken);
                                   return static_cast<ssize_t>(taken);
                                 });
    const ScopedSystemCall poll(&SystemCalls::poll, [](pollfd* fds, nfds_t, int timeout) {
      ++polls;
      EXPECT_EQ(fds->events, POLLOUT);
      EXPECT_EQ(timeout, -1);
      fds->revents = POLLOUT;
      return 1;
    });
    writeAllTo(9, "0123456789", 10);
    EXPECT_EQ(written, c.arrives);
    EXPECT_EQ(polls > 0, c.refusal == EAGAIN);
  }
}

// A keyboard in the foreground whose mode the guard reads and sets, and
// whose keys arrive as `readyPolls` says; each poll takes 100 ms of a clock
// of its own. No signal handler is installed in the test's process.
struct Keyboard {
  static inline termios mode{};
  static inline int readyPolls = 0;
  static inline short revents = POLLIN;
  static inline int polls = 0;
  static inline long clockMilliseconds = 0;
};

class KeyboardTest : public ::testing::Test {
 protected:
  ScopedSystemCall<decltype(SystemCalls::tcgetpgrp)> tcgetpgrp_{
      &SystemCalls::tcgetpgrp, [](int) { return realSystemCalls().getpgrp(); }};
  ScopedSystemCall<decltype(SystemCalls::tcgetattr)> tcgetattr_{&SystemCalls::tcgetattr,
                                                                [](int, termios* mode) {
                                                                  *mode = Keyboard::mode;
                                                                  return 0;
                                                                }};
  ScopedSystemCall<decltype(SystemCalls::tcsetattr)> tcsetattr_{&SystemCalls::tcsetattr,
                                                                [](int, int, const termios* mode) {
                                                                  Keyboard::mode = *mode;
                                                                  return 0;
                                                                }};
  ScopedSystemCall<decltype(SystemCalls::tcflush)> tcflush_{&SystemCalls::tcflush,
                                                            [](int, int) { return 0; }};
  ScopedSystemCall<decltype(SystemCalls::sigaction)> sigaction_{
      &SystemCalls::sigaction, [](int, const struct sigaction*, struct sigaction*) { return 0; }};
  ScopedSystemCall<decltype(SystemCalls::clock_gettime)> clock_{
      &SystemCalls::clock_gettime, [](clockid_t, timespec* now) {
        now->tv_sec = Keyboard::clockMilliseconds / 1000;
        now->tv_nsec = Keyboard::clockMilliseconds % 1000 * 1'000'000;
        return 0;
      }};
  ScopedSystemCall<decltype(SystemCalls::poll)> poll_{&SystemCalls::poll,
                                                      [](pollfd* fds, nfds_t, int) {
                                                        ++Keyboard::polls;
                                                        Keyboard::clockMilliseconds += 100;
                                                        if (Keyboard::polls > Keyboard::readyPolls)
                                                          return 0;
                                                        fds->revents = Keyboard::revents;
                                                        return 1;
                                                      }};
};

TEST_F(KeyboardTest, KeysStillArrivingAtTheEndAreDiscardedForABoundedWhile) {
  struct Case {
    const char* name;
    int readyPolls;
    short revents;
    int polls;
  };
  const Case cases[] = {
      {"quiet at once", 0, POLLIN, 1},
      {"a paste, then quiet", 5, POLLIN, 6},
      {"keys that never stop: 3 s of them", 1000, POLLIN, 30},
      {"a hung-up terminal", 1000, POLLIN | POLLHUP, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    termios earlier{};
    earlier.c_lflag = ICANON | ECHO | ISIG;
    Keyboard::mode = earlier;
    Keyboard::readyPolls = c.readyPolls;
    Keyboard::revents = c.revents;
    Keyboard::polls = 0;
    Keyboard::clockMilliseconds = 0;
    quietKeyboard();
    EXPECT_EQ(Keyboard::mode.c_lflag & (ICANON | ECHO), 0u);
    giveTerminalBackAtEnd();
    EXPECT_EQ(Keyboard::polls, c.polls);
    EXPECT_EQ(Keyboard::mode.c_lflag, earlier.c_lflag);
  }
}

TEST_F(KeyboardTest, TheTurnWaitsOnlyForAnotherJobThatCanBeWaitedFor) {
  struct Case {
    const char* name;
    int owner;  // relative to the test's process group; 0: no terminal
    int stops;
  };
  const Case cases[] = {
      {"the job's own terminal", 0, 0},
      {"no terminal, or not the one that controls the job", -1, 0},
      // No SIGTTOU handler takes the stop here, as when the kernel drops it
      // for an orphaned process group: the job goes on.
      {"another job's terminal, and the stop is dropped", 1, 1},
  };
  static int owner;
  static int stops;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    owner = c.owner;
    stops = 0;
    const ScopedSystemCall tcgetpgrp(&SystemCalls::tcgetpgrp, [](int) {
      return owner < 0 ? -1 : realSystemCalls().getpgrp() + owner;
    });
    const ScopedSystemCall kill(&SystemCalls::kill, [](pid_t process, int signal) {
      EXPECT_EQ(process, 0);
      EXPECT_EQ(signal, SIGTTOU);
      ++stops;
      return 0;
    });
    { const TerminalTurn turn(1); }
    EXPECT_EQ(stops, c.stops);
  }
}

}  // namespace
}  // namespace defmorph::platform
