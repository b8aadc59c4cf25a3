#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/fd_output.h"
#include "platform/posix/host_console.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_guard.h"

namespace defmorph::platform {

std::string commandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail.push_back(' ');
    tail += argv[i];
  }
  return tail;
}

namespace {

// Each of descriptors 0, 1 and 2 that is closed is filled, so that no file
// of the run takes its number: a source or target on 1 would otherwise
// receive the failure report. /dev/null where it opens; where it does not
// (a chroot without it, /dev mounted nodev), a descriptor that can be
// neither read nor written, one only for a path.
void fillStandardDescriptors() {
  // One look at all three: poll marks each closed one as invalid.
  pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (systemCalls.poll(standard, 3, 0) == 0) return;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (systemCalls.fcntl(fd, F_GETFD, 0) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one, as the lower ones are open.
    int opened = systemCalls.open("/dev/null", O_RDWR, 0);
    if (opened < 0) opened = systemCalls.open("/", O_PATH | O_DIRECTORY, 0);
    if (opened >= 0 && opened != fd) {
      systemCalls.dup2(opened, fd);
      systemCalls.close(opened);
    }
  }
}

}  // namespace

void prepareProcess() {
  fillStandardDescriptors();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ})
    systemCalls.sigaction(signal, &ignore, nullptr);
}

namespace {

class StandardOutput final : public host::ReportChannel {
 public:
  // Output the host refuses (a closed pipe) has nowhere left to go, nor has
  // a report for a terminal that another job has for good.
  void write(std::string_view bytes) override {
    const TerminalTurn turn(STDOUT_FILENO);
    if (!turn.granted()) return;
    writeAllTo(STDOUT_FILENO, bytes.data(), bytes.size());
    displayWrittenPast();
  }

  bool atConsole() override {
    return systemCalls.isatty(STDIN_FILENO) && systemCalls.isatty(STDOUT_FILENO);
  }

  void waitForKey() override { platform::waitForKey(); }
};

}  // namespace

host::ReportChannel& reportChannel() {
  static StandardOutput channel;
  return channel;
}

}  // namespace defmorph::platform
