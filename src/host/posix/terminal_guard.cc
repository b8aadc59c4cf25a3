#include "host/posix/terminal_guard.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

#include "host/posix/fd_output.h"

namespace defmorph::host {
namespace {

// Read by the signal handlers, so plain flags; the termios copy is complete
// before its flag is set.
volatile std::sig_atomic_t displayFd = -1;
volatile std::sig_atomic_t keyboardSaved = 0;
termios savedKeyboard;
bool installed = false;

// The signals whose default action ends the program and that can reach it
// from outside while a terminal is in use.
constexpr int EndingSignals[] = {SIGHUP, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

extern "C" void restoreOnSignal(int signal) {
  const int savedErrno = errno;
  restoreTerminalNow();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signal, &standard, nullptr);
  // Blocked while this handler runs; delivered, and fatal, as it returns.
  raise(signal);
  errno = savedErrno;
}

extern "C" void restoreAtExit() { restoreTerminalNow(); }

}  // namespace

void installTerminalGuard() {
  if (installed) return;
  installed = true;
  std::atexit(restoreAtExit);
  for (const int signal : EndingSignals) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction guard {};
    guard.sa_handler = restoreOnSignal;
    sigfillset(&guard.sa_mask);
    sigaction(signal, &guard, nullptr);
  }
}

void armDisplayRestore(int fd) {
  installTerminalGuard();
  displayFd = fd;
}

void disarmDisplayRestore() { displayFd = -1; }

void armKeyboardRestore(const termios& saved) {
  installTerminalGuard();
  savedKeyboard = saved;
  keyboardSaved = 1;
}

void disarmKeyboardRestore() { keyboardSaved = 0; }

void restoreTerminalNow() {
  if (keyboardSaved) {
    keyboardSaved = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &savedKeyboard);
  }
  const int fd = displayFd;
  if (fd >= 0) {
    displayFd = -1;
    writeAllTo(fd, TerminalRestore.data(), TerminalRestore.size());
  }
}

}  // namespace defmorph::host
