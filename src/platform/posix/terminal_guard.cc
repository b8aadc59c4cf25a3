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

// Read by the signal handlers. Each record is complete before the flag or
// size that makes it visible is set.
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

enum KeyboardSlot { Earlier, QuietSlot, KeyWaitSlot };
termios keyboardModes[3];
volatile std::sig_atomic_t keyboardHeld = 0;
volatile std::sig_atomic_t keyboardSlot = QuietSlot;
// The keyboard may be in a mode of the run: set in the foreground, not yet
// handed over.
volatile std::sig_atomic_t keyboardChanged = 0;

// Set from the hand-over at a stop until the terminal is taken again in the
// foreground.
volatile std::sig_atomic_t handedOver = 0;
volatile std::sig_atomic_t overwrites = 0;
// Stops of the stop handler that took place.
volatile std::sig_atomic_t stopsTaken = 0;
// The stop handler has taken the terminal again for the SIGCONT still to come.
volatile std::sig_atomic_t continueHandled = 0;

// Keys still arriving at the end are discarded until none has come for this
// long, and for no longer than the limit.
constexpr int QuietMilliseconds = 200;
constexpr long DiscardLimitMilliseconds = 3000;

int terminalFd() { return keyboardHeld ? STDIN_FILENO : static_cast<int>(displayFd); }

// No other job has the terminal on `fd`. A descriptor that is no terminal,
// or not the one that controls the job, belongs to no job.
bool ownsTerminal(int fd) {
  const pid_t owner = systemCalls.tcgetpgrp(fd);
  return owner < 0 || owner == systemCalls.getpgrp();
}

bool holdsTerminal() {
  const int fd = terminalFd();
  return fd >= 0 && ownsTerminal(fd);
}

sigset_t stopAndContinueSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : {SIGTSTP, SIGTTIN, SIGCONT}) sigaddset(&signals, signal);
  return signals;
}

// Stops the job as the kernel stops one that writes to the terminal from
// the background; false when the stop did not take place.
bool stopForTerminal() {
  installTerminalSignals();
  const int before = stopsTaken;
  systemCalls.kill(0, SIGTTOU);
  return stopsTaken != before;
}

// The run's modes, from the mode the keyboard is to get back.
void deriveModes(const termios& earlier) {
  termios quiet = earlier;
  // NOFLSH: a break key must not throw away output the terminal has not
  // shown yet. ISIG stays, so Ctrl-Z stops the job; the run ignores the
  // break keys themselves.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  quiet.c_lflag |= NOFLSH;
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

bool setKeyboard(const termios& mode) {
  int result;
  while ((result = systemCalls.tcsetattr(STDIN_FILENO, TCSANOW, &mode)) != 0 && errno == EINTR) {
  }
  return result == 0;
}

// From the main line, where a stop may come at any point: marked changed
// first, so that a signal in between gives back the mode still in force.
void setRunKeyboard(int slot) {
  const TerminalTurn turn(STDIN_FILENO);
  keyboardSlot = slot;
  keyboardChanged = 1;
  setKeyboard(keyboardModes[slot]);
}

// Keys typed while the run held the keyboard are meant for no one: neither
// the run nor the shell after it gets them.
void giveKeyboardBack() {
  systemCalls.tcflush(STDIN_FILENO, TCIFLUSH);
  setKeyboard(keyboardModes[Earlier]);
}

long millisecondsSince(const timespec& start) {
  timespec now{};
  systemCalls.clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1'000'000;
}

// A paste goes on arriving long after the terminal's input buffer is full,
// and a second key may follow the one that ended the key wait by
// milliseconds: what the run did not read must not reach the shell.
void discardKeysUntilQuiet() {
  timespec start{};
  systemCalls.clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    systemCalls.tcflush(STDIN_FILENO, TCIFLUSH);
    pollfd keyboard{STDIN_FILENO, POLLIN, 0};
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

// In the foreground, puts back the run's own state: after a hand-over all
// that was handed over, with the keyboard mode to give back read again (the
// user may have changed it with stty meanwhile); after a continue without a
// stop of its own (SIGSTOP, or none at all), the state the run had, which
// changes nothing where nothing changed it.
void takeTerminalAgain() {
  if (!holdsTerminal()) return;
  const bool afterHandOver = handedOver;
  handedOver = 0;
  overwrites = overwrites + 1;
  if (keyboardHeld && (afterHandOver || keyboardChanged)) {
    termios present{};
    if (afterHandOver && systemCalls.tcgetattr(STDIN_FILENO, &present) == 0 &&
        !isRunMode(present)) {
      deriveModes(present);
    }
    keyboardChanged = 1;
    setKeyboard(keyboardModes[keyboardSlot]);
  }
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
    if (ownsTerminal(fd)) return;
    systemCalls.sigprocmask(SIG_SETMASK, &previous_, nullptr);
    if (!stopForTerminal()) {
      systemCalls.sigprocmask(SIG_BLOCK, &held, &previous_);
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
}

void displayWrittenPast() {
  displayCursorKnown = 0;
  overwrites = overwrites + 1;
}

void forgetDisplay() { displayFd = -1; }

void quietKeyboard() {
  // Read in the foreground only: in the background the mode is the one the
  // shell's line editor has set for itself.
  const TerminalTurn turn(STDIN_FILENO);
  termios earlier{};
  if (systemCalls.tcgetattr(STDIN_FILENO, &earlier) != 0) return;
  installTerminalSignals();
  deriveModes(earlier);
  keyboardHeld = 1;
  keyboardSlot = QuietSlot;
  keyboardChanged = 1;
  setKeyboard(keyboardModes[QuietSlot]);
}

void useKeyboardMode(KeyboardMode mode) {
  if (keyboardHeld) setRunKeyboard(mode == KeyboardMode::KeyWait ? KeyWaitSlot : QuietSlot);
}

void handTerminalOver() {
  // Whatever is held was taken in the foreground, and the shell may have
  // taken the terminal back already: it does so once any process of the job
  // has stopped. A job stopped in the background holds nothing.
  if (handedOver || (displayFd < 0 && !keyboardChanged)) return;
  handedOver = 1;
  const int fd = displayFd;
  if (fd >= 0) giveDisplayBack(fd);
  if (keyboardChanged) {
    keyboardChanged = 0;
    giveKeyboardBack();
  }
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
  if (keyboardChanged) discardKeysUntilQuiet();
  restoreTerminalNow(false);
}

void restoreTerminalNow(bool atOnce) {
  // After a hand-over the terminal is the user's, and a job in the
  // background has drawn nothing since.
  const int fd = displayFd;
  displayFd = -1;
  if (fd >= 0 && !handedOver) {
    if (atOnce) resumeOutput(fd);
    giveDisplayBack(fd);
  }
  keyboardHeld = 0;
  if (keyboardChanged) {
    keyboardChanged = 0;
    giveKeyboardBack();
  }
}

}  // namespace defmorph::platform
