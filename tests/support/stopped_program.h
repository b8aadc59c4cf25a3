// Runs the built program as runProgram does, but holds it at the start of
// its first call of one kernel entry (a system-call number such as
// SYS_fsync), so that a test can change the world at exactly that moment
// (make the file system fail, rename a file over the target) before the
// call goes on. Linux only: the hold is a ptrace stop, let go of at once.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/program.h"

namespace defmorph::testsupport {

struct StoppedResult {
  ProgramResult program;
  bool traced = false;   // the host let the program be held (ptrace is allowed)
  bool reached = false;  // the call was made and `atStop` ran
};

StoppedResult runStoppedAt(const std::string& directory, const std::vector<std::string>& arguments,
                           long call, const std::function<void()>& atStop);

}  // namespace defmorph::testsupport
