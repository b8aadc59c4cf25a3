// Runs the built program as a user would, in a given directory, with its
// standard output captured through a pipe and standard input from /dev/null.
#pragma once

#include <string>
#include <vector>

namespace defmorph::testsupport {

struct ProgramResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // everything written to standard output
};

ProgramResult runProgram(const std::string& directory, const std::vector<std::string>& arguments);

}  // namespace defmorph::testsupport
