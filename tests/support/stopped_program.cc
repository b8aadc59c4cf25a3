#include "support/stopped_program.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

namespace defmorph::testsupport {

StoppedResult runStoppedAt(const std::string& directory, const std::vector<std::string>& arguments,
                           long call, const std::function<void()>& atStop) {
  StoppedResult result;
  const RunningProgram program =
      startProgram(directory, arguments, [] { ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); });
  int status = 0;
  // The stop at the exec, unless the host refused the tracing.
  ::waitpid(program.pid, &status, 0);
  result.traced = WIFSTOPPED(status);
  ::ptrace(PTRACE_SETOPTIONS, program.pid, nullptr, PTRACE_O_TRACESYSGOOD);
  int passed = 0;
  while (WIFSTOPPED(status)) {
    ::ptrace(PTRACE_SYSCALL, program.pid, nullptr, passed);
    passed = 0;
    if (::waitpid(program.pid, &status, 0) != program.pid) break;
    if (!WIFSTOPPED(status)) break;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      passed = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info = {};
    ::ptrace(PTRACE_GET_SYSCALL_INFO, program.pid, sizeof info, &info);
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY || static_cast<long>(info.entry.nr) != call) continue;
    atStop();
    result.reached = true;
    // Let go of it for good: the sanitizers' leak check at the end traces
    // the process itself.
    ::ptrace(PTRACE_DETACH, program.pid, nullptr, 0);
    result.program = finishProgram(program);
    return result;
  }
  result.program = finishProgram(program, status);
  return result;
}

}  // namespace defmorph::testsupport
