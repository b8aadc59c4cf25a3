#include "support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace defmorph::testsupport {

RunningProgram startProgram(const std::string& directory, const std::vector<std::string>& arguments,
                            const std::function<void()>& inChild) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    const int input = ::open("/dev/null", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    ::close(input);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (inChild) inChild();
    std::vector<char*> argv{const_cast<char*>(DEFMORPH_BINARY)};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(DEFMORPH_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  return {child, pipeEnds[0]};
}

ProgramResult finishProgram(const RunningProgram& program, std::optional<int> endedStatus) {
  ProgramResult result;
  char block[4096];
  for (ssize_t got; (got = ::read(program.output, block, sizeof block)) != 0;) {
    if (got < 0) break;
    result.output.append(block, static_cast<std::size_t>(got));
  }
  ::close(program.output);
  int status = endedStatus.value_or(0);
  if (!endedStatus) ::waitpid(program.pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramResult finishProgramWithin(const RunningProgram& program, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  ProgramResult result;
  bool open = true;
  int status = 0;
  for (;;) {
    if (open) {
      pollfd output{program.output, POLLIN, 0};
      if (::poll(&output, 1, 20) > 0) {
        char block[4096];
        const ssize_t got = ::read(program.output, block, sizeof block);
        if (got > 0)
          result.output.append(block, static_cast<std::size_t>(got));
        else
          open = false;
      }
    } else {
      ::poll(nullptr, 0, 20);
    }
    if (!open && ::waitpid(program.pid, &status, WNOHANG) == program.pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(program.pid, SIGKILL);
      ::waitpid(program.pid, &status, 0);
      ::close(program.output);
      result.status = -1;
      return result;
    }
  }
  ::close(program.output);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

ProgramResult runProgram(const std::string& directory, const std::vector<std::string>& arguments) {
  return finishProgram(startProgram(directory, arguments));
}

}  // namespace defmorph::testsupport
