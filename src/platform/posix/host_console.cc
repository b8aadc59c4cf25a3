#include "platform/posix/host_console.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/plain_console.h"
#include "platform/platform.h"
#include "platform/posix/fd_output.h"
#include "platform/posix/glyph_encoding.h"
#include "platform/posix/own_output.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_console.h"
#include "platform/posix/terminal_guard.h"

namespace defmorph::platform {
namespace {

// The key wait looks this often whether the job is still in the foreground:
// a job the shell has lost (killed from outside, or gone) never gets
// the terminal back, and its keys are another job's.
constexpr int ForegroundLookMilliseconds = 100;

bool terminalCanDraw(bool outputIsTerminal) {
  if (!outputIsTerminal) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// tcgetpgrp answers only on the terminal that controls the job.
bool isControllingTerminal(int fd) { return systemCalls.tcgetpgrp(fd) >= 0; }

bool isForeground(int fd) { return systemCalls.tcgetpgrp(fd) == systemCalls.getpgrp(); }

// The terminal whose keyboard the run holds: the one it draws on, when that
// controls the job; or the keyboard standard input reads, when the run's
// lines go into a pipe (`| cat`, `| tee log`: as a rule on to the same
// terminal) and the job is in the foreground, where it neither stops nor
// waits for a turn (it draws nothing itself). -1: none, and the keyboard is
// not touched (output to a file, another terminal, no terminal of its own).
int keyboardToHold(bool outputIsTerminal) {
  if (outputIsTerminal && isControllingTerminal(STDOUT_FILENO)) return STDOUT_FILENO;
  if (isStandardOutputAPipe() && systemCalls.isatty(STDIN_FILENO) && isForeground(STDIN_FILENO))
    return STDIN_FILENO;
  return -1;
}

// Long enough for a key still held from typing to be let go, short enough
// not to be noticed.
void pause() {
  timespec left{0, 200'000'000};
  while (systemCalls.nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::unique_ptr<host::Console> openConsole() {
  // Keys typed while the run draws would be echoed onto its screen, and
  // reach the shell after it.
  const bool outputIsTerminal = systemCalls.isatty(STDOUT_FILENO);
  if (const int keyboard = keyboardToHold(outputIsTerminal); keyboard >= 0) quietKeyboard(keyboard);
  if (terminalCanDraw(outputIsTerminal))
    return std::make_unique<TerminalConsole>(STDOUT_FILENO, true, localeGlyphEncoding());
  return std::make_unique<PlainConsole>(
      [](std::string_view bytes) { writeAllTo(STDOUT_FILENO, bytes.data(), bytes.size()); });
}

void waitForKey() {
  useKeyboardMode(KeyboardMode::KeyWait);
  pause();
  bool first = true;
  char key[32];
  for (;;) {
    {
      // Only in the foreground: out of it, with no shell to bring the job
      // back (or no terminal of its own), the wait ends as if the key had
      // come, and reads nothing of what is typed for the job that has it.
      const TerminalTurn turn(STDIN_FILENO);
      if (turn.standing() != TerminalTurn::Standing::Foreground) break;
      if (first) systemCalls.tcflush(STDIN_FILENO, TCIFLUSH);
      first = false;
    }
    pollfd keyboard{STDIN_FILENO, POLLIN, 0};
    const int ready = systemCalls.poll(&keyboard, 1, ForegroundLookMilliseconds);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (keyboard.revents & (POLLERR | POLLNVAL)) break;
    // One read takes the whole of a key that sends several bytes; a
    // keyboard some earlier program left non-blocking may still answer
    // that it has nothing. End of input (a hung-up terminal) ends the wait.
    if (systemCalls.read(STDIN_FILENO, key, sizeof key) >= 0) break;
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
  }
  useKeyboardMode(KeyboardMode::Quiet);
}

}  // namespace defmorph::platform
