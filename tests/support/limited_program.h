// Runs the built program as runProgram does, under a lowered resource
// limit, to meet the host's own refusals: a file size limit makes writes
// fall short, a descriptor limit makes opens fail.
//
//   runLimitedProgram(dir, {"SAMPLE.DEF"}, {RLIMIT_FSIZE, 1000})
//   runLimitedProgram(dir, {"SAMPLE.DEF"}, {RLIMIT_NOFILE, 3, LimitFrom::ProgramStart})
#pragma once

#include <sys/resource.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/program.h"

namespace defmorph::testsupport {

enum class LimitFrom {
  Exec,          // set in the child before exec
  ProgramStart,  // set once the program has been loaded: the loader needs
                 // descriptors of its own, so a descriptor limit that leaves
                 // none free must wait for the program's first signal set-up
};

struct ProgramLimit {
  int resource;  // RLIMIT_FSIZE, RLIMIT_NOFILE, ...
  rlim_t soft;
  LimitFrom from = LimitFrom::Exec;
};

// Thrown when the host does not let the limit be set at program start
// (tracing the child is refused).
struct LimitUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

ProgramResult runLimitedProgram(const std::string& directory,
                                const std::vector<std::string>& arguments,
                                const ProgramLimit& limit);

}  // namespace defmorph::testsupport
