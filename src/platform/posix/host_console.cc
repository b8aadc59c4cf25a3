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
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_console.h"
#include "platform/posix/terminal_guard.h"

namespace defmorph::platform {
namespace {

bool terminalCanDraw() {
  if (!systemCalls.isatty(STDOUT_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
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
  // Keys typed while the run draws would be echoed onto its screen.
  if (systemCalls.isatty(STDIN_FILENO) && systemCalls.isatty(STDOUT_FILENO)) quietKeyboard();
  if (terminalCanDraw()) return std::make_unique<TerminalConsole>(STDOUT_FILENO, true);
  return std::make_unique<PlainConsole>(
      [](std::string_view bytes) { writeAllTo(STDOUT_FILENO, bytes.data(), bytes.size()); });
}

void waitForKey() {
  useKeyboardMode(KeyboardMode::KeyWait);
  pause();
  systemCalls.tcflush(STDIN_FILENO, TCIFLUSH);
  // One read takes the whole of a key that sends several bytes. A keyboard
  // some earlier program left non-blocking answers at once: then the wait is
  // for the key to come.
  char key[32];
  for (;;) {
    if (systemCalls.read(STDIN_FILENO, key, sizeof key) >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    pollfd keyboard{STDIN_FILENO, POLLIN, 0};
    if (systemCalls.poll(&keyboard, 1, -1) < 0 && errno != EINTR) break;
  }
  useKeyboardMode(KeyboardMode::Quiet);
}

}  // namespace defmorph::platform
