/*
 * Covers the process's edges: its arguments joined into one string, its signal dispositions, and
 * the channel that writes reports to standard output.
 */
#include <unistd.h>

#include <csignal>

#include "host/host.h"
#include "host/posix/fd_output.h"
#include "host/posix/host_console.h"
#include "host/posix/terminal_guard.h"

namespace defmorph::host {

std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  return tail;
}

void prepareProcess() {
  // With SIGPIPE and SIGXFSZ ignored, such writes fail with EPIPE or EFBIG instead of ending the
  // process.
  for (const int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_IGN);
}

namespace {

class StandardOutput final : public screen::ReportChannel {
 public:
  // Output the host refuses (a closed pipe) has nowhere left to go.
  void write(std::string_view bytes) override {
    // Held across both calls, so no stop handler runs between the write and the note that the
    // recorded cursor is out of date.
    const HeldSignals held;
    writeAllTo(STDOUT_FILENO, bytes.data(), bytes.size());
    displayWrittenPast();
  }

  bool atConsole() override { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

  void waitForKey() override { host::waitForKey(); }
};

}  // namespace

screen::ReportChannel& reportChannel() {
  static StandardOutput channel;
  return channel;
}

}  // namespace defmorph::host
