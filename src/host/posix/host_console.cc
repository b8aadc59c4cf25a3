#include "host/posix/host_console.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include <termios.h>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/terminal_console.h"
#include "host/posix/terminal_guard.h"

namespace defmorph::host {
namespace {

bool terminalCanDraw() {
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

// Long enough for a key still held from typing to be let go, short enough
// not to be noticed.
void pause() {
  timespec left{0, 200'000'000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace

std::unique_ptr<screen::Console> openConsole() {
  if (terminalCanDraw()) return std::make_unique<TerminalConsole>(STDOUT_FILENO, true);
  return std::make_unique<PlainConsole>(STDOUT_FILENO);
}

void waitForKey() {
  termios saved{};
  const bool keyboard = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (keyboard) {
    armKeyboardRestore(saved);
    termios raw = saved;
    // Every key counts, the break keys included, and none is echoed.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  pause();
  tcflush(STDIN_FILENO, TCIFLUSH);
  // One read takes the whole of a key that sends several bytes.
  char key[32];
  while (read(STDIN_FILENO, key, sizeof key) < 0 && errno == EINTR) {
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  if (keyboard) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    disarmKeyboardRestore();
  }
}

}  // namespace defmorph::host
