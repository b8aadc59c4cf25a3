#include "run/host_process.h"

#include <unistd.h>

#include <csignal>

#include "screen/fd_output.h"
#include "screen/host_console.h"

namespace defmorph::run {

std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  return tail;
}

void ignoreInterruptions() {
  for (const int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ}) std::signal(signal, SIG_IGN);
}

namespace {

class StandardOutput final : public ReportChannel {
 public:
  // Output the host refuses (a closed pipe) has nowhere left to go.
  void write(std::string_view bytes) override {
    screen::writeAllTo(STDOUT_FILENO, bytes.data(), bytes.size());
  }

  bool atConsole() override { return ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO); }

  void waitForKey() override { screen::waitForKey(); }
};

}  // namespace

ReportChannel& standardOutput() {
  static StandardOutput channel;
  return channel;
}

}  // namespace defmorph::run
