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
#include <vector>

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
    quietKeyboard(0);
    EXPECT_EQ(Keyboard::mode.c_lflag & (ICANON | ECHO), 0u);
    giveTerminalBackAtEnd();
    EXPECT_EQ(Keyboard::polls, c.polls);
    EXPECT_EQ(Keyboard::mode.c_lflag, earlier.c_lflag);
  }
}

TEST_F(KeyboardTest, TheTurnWaitsOnlyForAnotherJobThatCanBeWaitedFor) {
  using Standing = TerminalTurn::Standing;
  struct Case {
    const char* name;
    int owner;  // relative to the test's process group; -1: no terminal
    int stops;
    Standing standing;
  };
  const Case cases[] = {
      {"the job's own terminal", 0, 0, Standing::Foreground},
      {"no terminal, or not the one that controls the job", -1, 0, Standing::NoJobControl},
      // No SIGTTOU handler takes the stop here, as when the kernel drops it
      // for an orphaned process group: the job goes on, and may not draw.
      {"another job's terminal, and the stop is dropped", 1, 1, Standing::OutOfReach},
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
    const TerminalTurn turn(1);
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(turn.standing(), c.standing);
    EXPECT_EQ(turn.granted(), c.standing != Standing::OutOfReach);
  }
}

// The stop that waits for the foreground is one the job does not ignore, so
// that all of it stops and its shell continues it; with every stop ignored,
// SIGTTOU is taken for that one stop and ignored again after it.
TEST_F(KeyboardTest, TheStopForTheTerminalIsOneTheJobDoesNotIgnore) {
  struct Case {
    const char* name;
    std::vector<int> ignored;
    int sent;
    bool handledForTheStop;
  };
  const Case cases[] = {
      {"none ignored", {}, SIGTTOU, false},
      {"trap '' TTOU", {SIGTTOU}, SIGTTIN, false},
      {"SIGTTOU and SIGTTIN ignored", {SIGTTOU, SIGTTIN}, SIGTSTP, false},
      {"all three ignored", {SIGTTOU, SIGTTIN, SIGTSTP}, SIGTTOU, true},
  };
  static std::vector<int> ignored;
  static std::vector<void (*)(int)> ttouActions;
  static int sent;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ignored = c.ignored;
    ttouActions.clear();
    sent = 0;
    const ScopedSystemCall tcgetpgrp(&SystemCalls::tcgetpgrp,
                                     [](int) { return realSystemCalls().getpgrp() + 1; });
    const ScopedSystemCall sigaction(
        &SystemCalls::sigaction,
        [](int signal, const struct sigaction* action, struct sigaction* previous) {
          if (previous != nullptr) {
            *previous = {};
            if (std::find(ignored.begin(), ignored.end(), signal) != ignored.end())
              previous->sa_handler = SIG_IGN;
          }
          if (action != nullptr && signal == SIGTTOU) ttouActions.push_back(action->sa_handler);
          return 0;
        });
    const ScopedSystemCall kill(&SystemCalls::kill, [](pid_t, int signal) {
      sent = signal;
      return 0;
    });
    { const TerminalTurn turn(1); }
    EXPECT_EQ(sent, c.sent);
    if (c.handledForTheStop) {
      ASSERT_EQ(ttouActions.size(), 2u);
      EXPECT_NE(ttouActions[0], SIG_IGN);
      EXPECT_EQ(ttouActions[1], SIG_IGN);
    }
  }
}

// The shell took the terminal back before the run gave it (the job was
// killed around the program, or another process of it stopped first): the
// keys typed are the shell's, and the mode goes back only while it is still
// the run's own.
TEST_F(KeyboardTest, GivenBackFromTheBackgroundTheKeysStayAndOnlyTheRunsModeGoes) {
  struct Case {
    const char* name;
    bool foreground;
    bool modeSetSince;
    int flushes;
    bool earlierBack;
  };
  const Case cases[] = {
      {"in the foreground", true, false, 1, true},
      {"in the background, the run's mode still in force", false, false, 0, true},
      {"in the background, another job's mode in force", false, true, 0, false},
  };
  static bool foreground;
  static int flushes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    termios earlier{};
    earlier.c_lflag = ICANON | ECHO | ISIG;
    Keyboard::mode = earlier;
    Keyboard::readyPolls = 0;
    foreground = true;
    flushes = 0;
    const ScopedSystemCall tcgetpgrp(&SystemCalls::tcgetpgrp, [](int) {
      return realSystemCalls().getpgrp() + (foreground ? 0 : 1);
    });
    const ScopedSystemCall tcflush(&SystemCalls::tcflush, [](int, int) {
      ++flushes;
      return 0;
    });
    quietKeyboard(0);
    foreground = c.foreground;
    termios other{};
    other.c_lflag = ISIG;
    if (c.modeSetSince) Keyboard::mode = other;
    restoreTerminalNow(false);
    EXPECT_EQ(flushes, c.flushes);
    EXPECT_EQ(Keyboard::mode.c_lflag, c.earlierBack ? earlier.c_lflag : other.c_lflag);
  }
}

}  // namespace
}  // namespace defmorph::platform
