#include "support/limited_program.h"

#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace defmorph::testsupport {
namespace {

void lower(pid_t process, const ProgramLimit& limit) {
  rlimit value;
  ::prlimit(process, static_cast<__rlimit_resource>(limit.resource), nullptr, &value);
  value.rlim_cur = limit.soft;
  ::prlimit(process, static_cast<__rlimit_resource>(limit.resource), &value, nullptr);
}

// Follows the child's system calls from its exec to the program's first
// signal set-up (SIGINT, before anything is opened), lowers the limit there
// and lets the child go. Returns false when the child ended on the way, with
// its wait status in `status`.
bool lowerAtProgramStart(pid_t child, const ProgramLimit& limit, int& status) {
  if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return false;
  if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) != 0)
    throw LimitUnavailable(std::string("ptrace options: ") + std::strerror(errno));
  long signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, child, nullptr, signal) != 0)
      throw LimitUnavailable(std::string("ptrace: ") + std::strerror(errno));
    signal = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    if (WIFEXITED(status) || WIFSIGNALED(status)) return false;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // not ours: deliver it
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0)
      throw LimitUnavailable(std::string("syscall info: ") + std::strerror(errno));
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_rt_sigaction &&
        info.entry.args[0] == SIGINT) {
      lower(child, limit);
      ::ptrace(PTRACE_DETACH, child, nullptr, 0);
      return true;
    }
  }
}

}  // namespace

ProgramResult runLimitedProgram(const std::string& directory,
                                const std::vector<std::string>& arguments,
                                const ProgramLimit& limit) {
  const RunningProgram program = startProgram(directory, arguments, [&] {
    if (limit.from == LimitFrom::Exec)
      lower(0, limit);
    else if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
      ::_exit(125);
  });
  if (limit.from == LimitFrom::Exec) return finishProgram(program);

  int status = 0;
  bool ended;
  try {
    ended = !lowerAtProgramStart(program.pid, limit, status);
  } catch (...) {
    ::kill(program.pid, SIGKILL);
    ::waitpid(program.pid, nullptr, 0);
    ::close(program.output);
    throw;
  }
  if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 125)
    throw LimitUnavailable("the child could not be traced");
  return ended ? finishProgram(program, status) : finishProgram(program);
}

}  // namespace defmorph::testsupport
