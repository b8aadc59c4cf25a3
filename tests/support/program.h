// Runs the built program as a user would, in a given directory, with its
// standard output captured through a pipe and standard input from /dev/null.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace defmorph::testsupport {

struct ProgramResult {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // everything written to standard output
};

ProgramResult runProgram(const std::string& directory, const std::vector<std::string>& arguments);

// The two halves of runProgram, for callers that act on the process
// between them.
struct RunningProgram {
  pid_t pid;
  int output;  // the read end of its standard output
};

// `inChild` runs in the child once its descriptors and directory are set,
// right before exec.
RunningProgram startProgram(const std::string& directory, const std::vector<std::string>& arguments,
                            const std::function<void()>& inChild = {});

// Reads all output, then waits for the end; `endedStatus` is the wait status
// when the caller has already seen the process end.
ProgramResult finishProgram(const RunningProgram& program, std::optional<int> endedStatus = {});

// As finishProgram, for a program that might never end: one still running
// after `seconds` is killed, and the result has status -1.
ProgramResult finishProgramWithin(const RunningProgram& program, int seconds);

}  // namespace defmorph::testsupport
