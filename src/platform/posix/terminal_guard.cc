#include "platform/posix/terminal_guard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "platform/posix/fd_output.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_signals.h"

namespace defmorph::platform {
namespace {

// Read by the signal handlers. Each record is complete before the state,
// descriptor or size that makes it visible is set.

// The states of the header.
enum Holding { Untouched, Held, HandedOver };
volatile std::sig_atomic_t holding = Untouched;

// The display the run draws on (-1: none), and what sets it again.
volatile std::sig_atomic_t displayFd = -1;
char displayState[48];
volatile std::sig_atomic_t displayStateSize = 0;
char displayCursor[48];
volatile std::sig_atomic_t displayCursorSize = 0;
volatile std::sig_atomic_t displayCursorKnown = 0;
constexpr std::string_view SaveCursor =
    "\x1b"
    "7";
constexpr std::string_view CursorBack =
    "\x1b"
    "8";

// The terminal whose keyboard the run took (-1: none), the mode it gives
// back and the run's two modes, and which of those is in force while Held.
volatile std::sig_atomic_t keyboardFd = -1;
enum KeyboardSlot { Earlier, QuietSlot, KeyWaitSlot };
termios keyboardModes[3];
volatile std::sig_atomic_t keyboardSlot = QuietSlot;

volatile std::sig_atomic_t overwrites = 0;
// Stops of the stop handler that took place.
volatile std::sig_atomic_t stopsTaken = 0;
// The stop handler has taken the terminal again for the SIGCONT still to come.
volatile std::sig_atomic_t continueHandled = 0;

// Keys still arriving at the end are discarded until none has come for this
// long, and for no longer than the limit.
constexpr int QuietMilliseconds = 200;
constexpr long DiscardLimitMilliseconds = 3000;

// No other job has the terminal on `fd`. A descriptor that is no terminal,
// or not the one that controls the job, belongs to no job.
bool ownsTerminal(int fd) {
  const pid_t owner = systemCalls.tcgetpgrp(fd);
  return owner < 0 || owner == systemCalls.getpgrp();
}

bool holdsTerminal() {
  const int fd = keyboardFd >= 0 ? static_cast<int>(keyboardFd) : static_cast<int>(displayFd);
  return fd >= 0 && ownsTerminal(fd);
}

sigset_t stopAndContinueSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGTSTP, SIGTTIN, SIGCONT}) sigaddset(&signals, signal);
  return signals;
}

// False when the stop did not take place.
bool stopForTerminal() {
  installTerminalSignals();
  const int before = stopsTaken;
  stopJobForTerminal();
  return stopsTaken != before;
}

// The run's modes, from the mode the keyboard is to get back.
void deriveModes(const termios& earlier) {
  termios quiet = earlier;
  // NOFLSH: a break key must not throw away output the terminal has not
  // shown yet. ISIG stays, so Ctrl-Z stops the job; Ctrl-C and Ctrl-\ send
  // no signal, since theirs would reach every process of the job, a script
  // that runs the program among them.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  quiet.c_lflag |= NOFLSH;
  quiet.c_cc[VINTR] = _POSIX_VDISABLE;
  quiet.c_cc[VQUIT] = _POSIX_VDISABLE;
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;

  termios keyWait = earlier;
  // Every key counts, the break keys included, and none is echoed.
  keyWait.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  keyWait.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
  keyWait.c_cc[VMIN] = 1;
  keyWait.c_cc[VTIME] = 0;

  keyboardModes[Earlier] = earlier;
  keyboardModes[QuietSlot] = quiet;
  keyboardModes[KeyWaitSlot] = keyWait;
}

bool sameMode(const termios& one, const termios& other) {
  return one.c_iflag == other.c_iflag && one.c_oflag == other.c_oflag &&
         one.c_cflag == other.c_cflag && one.c_lflag == other.c_lflag &&
         std::equal(std::begin(one.c_cc), std::end(one.c_cc), std::begin(other.c_cc));
}

// A shell that saw the job stop before the run had handed the keyboard over
// (another process of the job stopped first) keeps the run's own mode for
// the job and puts it back at fg: that is no mode the user chose.
bool isRunMode(const termios& mode) {
  return sameMode(mode, keyboardModes[QuietSlot]) || sameMode(mode, keyboardModes[KeyWaitSlot]);
}

bool setKeyboard(int fd, const termios& mode) {
  int result;
  while ((result = systemCalls.tcsetattr(fd, TCSANOW, &mode)) != 0 && errno == EINTR) {
  }
  return result == 0;
}

// Keys typed while the run held the keyboard are meant for no one: neither
// the run nor the shell after it gets them. Once another job has the
// terminal (the shell took it back before the run gave it), the keys are
// that job's, and the mode goes back only while it is still the run's own:
// the other job may have set one of its own since.
void giveKeyboardBack(int fd) {
  if (ownsTerminal(fd)) {
    systemCalls.tcflush(fd, TCIFLUSH);
  } else {
    termios present{};
    if (systemCalls.tcgetattr(fd, &present) != 0 || !isRunMode(present)) return;
  }
  setKeyboard(fd, keyboardModes[Earlier]);
}

long millisecondsSince(const timespec& start) {
  timespec now{};
  systemCalls.clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

// A paste goes on arriving long after the terminal's input buffer is full,
// and a second key may follow the one that ended the key wait by
// milliseconds: what the run did not read must not reach the shell.
void discardKeysUntilQuiet(int fd) {
  timespec start{};
  systemCalls.clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    systemCalls.tcflush(fd, TCIFLUSH);
    pollfd keyboard{fd, POLLIN, 0};
    const int ready = systemCalls.poll(&keyboard, 1, QuietMilliseconds);
    if (ready == 0) return;
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && (keyboard.revents & (POLLHUP | POLLERR | POLLNVAL))) return;
    if (millisecondsSince(start) >= DiscardLimitMilliseconds) return;
  }
}

std::size_t keep(char (&record)[48], std::string_view bytes) {
  const std::size_t size = std::min(bytes.size(), sizeof record);
  std::memcpy(record, bytes.data(), size);
  return size;
}

void giveDisplayBack(int fd) { writeAllTo(fd, TerminalRestore.data(), TerminalRestore.size()); }

// Output paused by Ctrl-S goes on once the terminal no longer takes Ctrl-S
// as a pause (the kernel restarts it then); the mode is set back at once.
void resumeOutput(int fd) {
  termios present{};
  if (systemCalls.tcgetattr(fd, &present) != 0 || !(present.c_iflag & IXON)) return;
  termios unpaused = present;
  unpaused.c_iflag &= ~static_cast<tcflag_t>(IXON);
  systemCalls.tcsetattr(fd, TCSANOW, &unpaused);
  systemCalls.tcsetattr(fd, TCSANOW, &present);
}

// HandedOver or Held -> Held, in the foreground only: after a hand-over all
// that was handed over, with the keyboard mode to give back read again (the
// user may have changed it with stty meanwhile); after a continue without a
// stop of its own (SIGSTOP, or none at all), the state the run had, which
// changes nothing where nothing changed it.
void takeTerminalAgain() {
  if (holding == Untouched || !holdsTerminal()) return;
  const bool afterHandOver = holding == HandedOver;
  overwrites = overwrites + 1;
  const int keyboard = keyboardFd;
  if (keyboard >= 0 && afterHandOver) {
    termios present{};
    if (systemCalls.tcgetattr(keyboard, &present) == 0 && !isRunMode(present)) {
      deriveModes(present);
    }
  }
  holding = Held;
  if (keyboard >= 0) setKeyboard(keyboard, keyboardModes[keyboardSlot]);
  const int fd = displayFd;
  if (fd < 0) return;
  // One write, so that the terminal never shows the state without the
  // cursor. A cursor the report moved is where the stop saved it, or, with
  // no stop, where it is.
  char resume[sizeof displayState + sizeof displayCursor + 4];
  std::size_t size = 0;
  const auto add = [&](const char* bytes, std::size_t count) {
    std::memcpy(resume + size, bytes, count);
    size += count;
  };
  const bool keepCursor = !displayCursorKnown && !afterHandOver;
  if (keepCursor) add(SaveCursor.data(), SaveCursor.size());
  add(displayState, static_cast<std::size_t>(displayStateSize));
  if (displayCursorKnown) {
    add(displayCursor, static_cast<std::size_t>(displayCursorSize));
  } else {
    add(CursorBack.data(), CursorBack.size());
  }
  writeAllTo(fd, resume, size);
}

}  // namespace

TerminalTurn::TerminalTurn(int fd) {
  const sigset_t held = stopAndContinueSignals();
  for (;;) {
    systemCalls.sigprocmask(SIG_BLOCK, &held, &previous_);
    const pid_t owner = systemCalls.tcgetpgrp(fd);
    if (owner < 0 || owner == systemCalls.getpgrp()) {
      standing_ = owner < 0 ? Standing::NoJobControl : Standing::Foreground;
      return;
    }
    systemCalls.sigprocmask(SIG_SETMASK, &previous_, nullptr);
    if (!stopForTerminal()) {
      systemCalls.sigprocmask(SIG_BLOCK, &held, &previous_);
      standing_ = Standing::OutOfReach;
      return;
    }
  }
}

TerminalTurn::~TerminalTurn() { systemCalls.sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void recordDisplay(int fd, std::string_view state, std::string_view cursor) {
  installTerminalSignals();
  displayStateSize = static_cast<std::sig_atomic_t>(keep(displayState, state));
  displayCursorSize = static_cast<std::sig_atomic_t>(keep(displayCursor, cursor));
  displayCursorKnown = 1;
  displayFd = fd;
  if (holding == Untouched) holding = Held;
}

void displayWrittenPast() {
  displayCursorKnown = 0;
  overwrites = overwrites + 1;
}

void forgetDisplay() { displayFd = -1; }

void quietKeyboard(int fd) {
  // Read in the foreground only: in the background the mode is the one the
  // shell's line editor has set for itself.
  const TerminalTurn turn(fd);
  if (!turn.granted()) return;
  termios earlier{};
  if (systemCalls.tcgetattr(fd, &earlier) != 0) return;
  installTerminalSignals();
  deriveModes(earlier);
  keyboardSlot = QuietSlot;
  keyboardFd = fd;
  // Held before the mode changes, so that a signal in between gives back
  // the mode still in force.
  holding = Held;
  setKeyboard(fd, keyboardModes[QuietSlot]);
}

void useKeyboardMode(KeyboardMode mode) {
  const int fd = keyboardFd;
  if (fd < 0) return;
  const TerminalTurn turn(fd);
  keyboardSlot = mode == KeyboardMode::KeyWait ? KeyWaitSlot : QuietSlot;
  if (turn.granted() && holding == Held) setKeyboard(fd, keyboardModes[keyboardSlot]);
}

void handTerminalOver() {
  // Whatever is held was taken in the foreground, and the shell may have
  // taken the terminal back already: it does so once any process of the job
  // has stopped. A job stopped in the background holds nothing.
  if (holding != Held) return;
  holding = HandedOver;
  const int fd = displayFd;
  if (fd >= 0) giveDisplayBack(fd);
  const int keyboard = keyboardFd;
  if (keyboard >= 0) giveKeyboardBack(keyboard);
}

void carryOnAfterStop(bool stopped) {
  if (stopped) {
    stopsTaken = stopsTaken + 1;
    continueHandled = 1;
  }
  // Also when the stop did not take place: the kernel drops stop signals
  // for a process group with no shell to continue it (a program run
  // directly in a terminal window, or under script -c), and the run would
  // otherwise go on in a terminal it has given back.
  takeTerminalAgain();
}

void continued() {
  if (continueHandled) {
    continueHandled = 0;
    return;
  }
  takeTerminalAgain();
}

int displayOverwrites() { return overwrites; }

void giveTerminalBackAtEnd() {
  // With the stops held, the kernel lets a job the shell has put in the
  // background meanwhile set the keyboard's mode back, where it would
  // otherwise stop it once more.
  sigset_t stops = stopAndContinueSignals();
  sigaddset(&stops, SIGTTOU);
  sigset_t previous;
  systemCalls.sigprocmask(SIG_BLOCK, &stops, &previous);
  const int fd = keyboardFd;
  if (holding == Held && fd >= 0 && ownsTerminal(fd)) discardKeysUntilQuiet(fd);
  restoreTerminalNow(false);
  systemCalls.sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void restoreTerminalNow(bool atOnce) {
  // After a hand-over the terminal is the user's, and a job in the
  // background has drawn nothing since.
  if (holding != Held) {
    holding = Untouched;
    displayFd = -1;
    keyboardFd = -1;
    return;
  }
  // Each part is forgotten before it is given back, so that a signal that
  // ends the program meanwhile gives back the rest, and nothing twice.
  const int fd = displayFd;
  displayFd = -1;
  if (fd >= 0) {
    if (atOnce) resumeOutput(fd);
    giveDisplayBack(fd);
  }
  const int keyboard = keyboardFd;
  keyboardFd = -1;
  if (keyboard >= 0) giveKeyboardBack(keyboard);
  holding = Untouched;
}

}  // namespace defmorph::platform
