#include "host/posix/terminal_guard.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "host/posix/fd_output.h"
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
constexpr std::string_view CursorAtStop = "\x1b" "8";

enum KeyboardSlot { Earlier, QuietSlot, KeyWaitSlot };
termios keyboardModes[3];
volatile std::sig_atomic_t keyboardHeld = 0;
volatile std::sig_atomic_t keyboardSlot = QuietSlot;

// Set while the job is stopped, or carries on in the background after a stop.
volatile std::sig_atomic_t handedOver = 0;
volatile std::sig_atomic_t retakes = 0;

int terminalFd() { return keyboardHeld ? STDIN_FILENO : static_cast<int>(displayFd); }

bool inForeground() {
  const int fd = terminalFd();
  return fd >= 0 && tcgetpgrp(fd) == getpgrp();
}

void setKeyboard(const termios& mode) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0 && errno == EINTR) {
  }
}

// Keys typed while the run held the keyboard are meant for no one: neither
// the run nor the shell after it gets them.
void giveKeyboardBack() {
  tcflush(STDIN_FILENO, TCIFLUSH);
  setKeyboard(keyboardModes[Earlier]);
}

std::size_t keep(char (&record)[48], std::string_view bytes) {
  const std::size_t size = std::min(bytes.size(), sizeof record);
  std::memcpy(record, bytes.data(), size);
  return size;
}

void giveDisplayBack(int fd) { writeAllTo(fd, TerminalRestore.data(), TerminalRestore.size()); }

}  // namespace

HeldSignals::HeldSignals() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous_);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void recordDisplay(int fd, std::string_view state, std::string_view cursor) {
  installTerminalSignals();
  displayStateSize = static_cast<std::sig_atomic_t>(keep(displayState, state));
  displayCursorSize = static_cast<std::sig_atomic_t>(keep(displayCursor, cursor));
  displayCursorKnown = 1;
  displayFd = fd;
}

void displayWrittenPast() { displayCursorKnown = 0; }

void forgetDisplay() { displayFd = -1; }

void quietKeyboard() {
  termios earlier{};
  if (tcgetattr(STDIN_FILENO, &earlier) != 0) return;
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
  keyboardSlot = QuietSlot;
  keyboardHeld = 1;
  setKeyboard(quiet);
}

void useKeyboardMode(KeyboardMode mode) {
  if (!keyboardHeld) return;
  // The slot first: a stop that comes before the mode is set takes the
  // terminal again in the new mode.
  keyboardSlot = mode == KeyboardMode::KeyWait ? KeyWaitSlot : QuietSlot;
  setKeyboard(keyboardModes[keyboardSlot]);
}

void handTerminalOver() {
  if (handedOver) return;
  handedOver = 1;
  if (!inForeground()) return;
  const int fd = displayFd;
  if (fd >= 0) giveDisplayBack(fd);
  if (keyboardHeld) giveKeyboardBack();
}

void takeTerminalAgain() {
  if (!inForeground()) return;
  handedOver = 0;
  retakes = retakes + 1;
  if (keyboardHeld) setKeyboard(keyboardModes[keyboardSlot]);
  const int fd = displayFd;
  if (fd < 0) return;
  writeAllTo(fd, displayState, static_cast<std::size_t>(displayStateSize));
  if (displayCursorKnown) {
    writeAllTo(fd, displayCursor, static_cast<std::size_t>(displayCursorSize));
  } else {
    writeAllTo(fd, CursorAtStop.data(), CursorAtStop.size());
  }
}

int terminalRetakes() { return retakes; }

void restoreTerminalNow() {
  // Once handed over at a stop, the keyboard is the shell's; the display
  // still gets its restore, for whatever the run drew since.
  const int fd = displayFd;
  displayFd = -1;
  if (fd >= 0) giveDisplayBack(fd);
  if (keyboardHeld) {
    keyboardHeld = 0;
    if (!handedOver) giveKeyboardBack();
  }
}

}  // namespace defmorph::host
