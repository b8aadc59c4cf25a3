#include "host/posix/terminal_guard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "host/posix/fd_output.h"
#include "host/posix/system_calls.h"
#include "host/posix/terminal_signals.h"

namespace defmorph::host {
namespace {

// Read by the signal handlers. Each record is complete before the flag or
// size that makes it visible is set.
volatile std::sig_atomic_t displayFd = -1;
char displayState[48];
volatile std::sig_atomic_t displayStateSize = 0;
char displayCursor[48];
volatile std::sig_atomic_t displayCursorSize = 0;
volatile std::sig_atomic_t displayCursorKnown = 0;
// Sent when the stop is taken: TerminalRestore saves the cursor.
constexpr std::string_view CursorAtStop =
    "\x1b"
    "8";

enum KeyboardSlot { Earlier, QuietSlot, KeyWaitSlot };
termios keyboardModes[3];
volatile std::sig_atomic_t keyboardHeld = 0;
volatile std::sig_atomic_t keyboardSlot = QuietSlot;
// The keyboard is in a mode of the run: set in the foreground, not yet
// handed over.
volatile std::sig_atomic_t keyboardChanged = 0;

// Set while the job is stopped, or carries on in the background after a stop.
volatile std::sig_atomic_t handedOver = 0;
volatile std::sig_atomic_t overwrites = 0;

int terminalFd() { return keyboardHeld ? STDIN_FILENO : static_cast<int>(displayFd); }

bool inForeground() {
  const int fd = terminalFd();
  return fd >= 0 && systemCalls.tcgetpgrp(fd) == systemCalls.getpgrp();
}

bool setKeyboard(const termios& mode) {
  int result;
  while ((result = systemCalls.tcsetattr(STDIN_FILENO, TCSANOW, &mode)) != 0 && errno == EINTR) {
  }
  return result == 0;
}

// From the main line, where a stop may come at any point.
void setRunKeyboard(int slot) {
  const HeldSignals held(false);
  // The slot first: a job stopped in the background before the mode is set
  // takes it in the new mode when brought back.
  keyboardSlot = slot;
  if (setKeyboard(keyboardModes[slot])) keyboardChanged = 1;
}

// Keys typed while the run held the keyboard are meant for no one: neither
// the run nor the shell after it gets them.
void giveKeyboardBack() {
  systemCalls.tcflush(STDIN_FILENO, TCIFLUSH);
  setKeyboard(keyboardModes[Earlier]);
}

std::size_t keep(char (&record)[48], std::string_view bytes) {
  const std::size_t size = std::min(bytes.size(), sizeof record);
  std::memcpy(record, bytes.data(), size);
  return size;
}

void giveDisplayBack(int fd) { writeAllTo(fd, TerminalRestore.data(), TerminalRestore.size()); }

}  // namespace

HeldSignals::HeldSignals(bool terminalAccess) {
  sigset_t held;
  sigfillset(&held);
  if (!terminalAccess) {
    sigdelset(&held, SIGTTIN);
    sigdelset(&held, SIGTTOU);
  }
  systemCalls.sigprocmask(SIG_BLOCK, &held, &previous_);
}

HeldSignals::~HeldSignals() { systemCalls.sigprocmask(SIG_SETMASK, &previous_, nullptr); }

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
  termios earlier{};
  if (systemCalls.tcgetattr(STDIN_FILENO, &earlier) != 0) return;
  installTerminalSignals();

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
  keyboardHeld = 1;
  setRunKeyboard(QuietSlot);
}

void useKeyboardMode(KeyboardMode mode) {
  if (keyboardHeld) setRunKeyboard(mode == KeyboardMode::KeyWait ? KeyWaitSlot : QuietSlot);
}

void handTerminalOver() {
  if (handedOver) return;
  handedOver = 1;
  const int fd = displayFd;
  if (fd >= 0) giveDisplayBack(fd);
  if (keyboardChanged) {
    keyboardChanged = 0;
    giveKeyboardBack();
  }
}

void takeTerminalAgain() {
  // In the background the terminal is the shell's until the job is brought
  // to the foreground, which continues it once more.
  if (!inForeground()) return;
  handedOver = 0;
  overwrites = overwrites + 1;
  if (keyboardHeld && setKeyboard(keyboardModes[keyboardSlot])) keyboardChanged = 1;
  const int fd = displayFd;
  if (fd < 0) return;
  // One write, so that the terminal never shows the state without the cursor.
  char resume[sizeof displayState + sizeof displayCursor];
  std::size_t size = static_cast<std::size_t>(displayStateSize);
  std::memcpy(resume, displayState, size);
  if (displayCursorKnown) {
    std::memcpy(resume + size, displayCursor, static_cast<std::size_t>(displayCursorSize));
    size += static_cast<std::size_t>(displayCursorSize);
  } else {
    std::memcpy(resume + size, CursorAtStop.data(), CursorAtStop.size());
    size += CursorAtStop.size();
  }
  writeAllTo(fd, resume, size);
}

int displayOverwrites() { return overwrites; }

void restoreTerminalNow() {
  // The display gets its restore even after a stop, for whatever the run
  // drew since; the keyboard only while it is in a mode of the run.
  const int fd = displayFd;
  displayFd = -1;
  if (fd >= 0) giveDisplayBack(fd);
  keyboardHeld = 0;
  if (keyboardChanged) {
    keyboardChanged = 0;
    giveKeyboardBack();
  }
}

}  // namespace defmorph::host
