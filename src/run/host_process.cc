#include "run/host_process.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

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
  void write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;  // nowhere left to report to
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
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
