#include "run/host_process.h"
#include "run/run.h"
#include "screen/host_console.h"
#include "valuetext/host_files.h"

int main(int argc, char** argv) {
  using namespace defmorph;
  run::ignoreInterruptions();
  const auto console = screen::openHostConsole();
  run::RunHost host{valuetext::posixFiles(), *console, run::standardOutput()};
  return run::run(run::commandTail(argc, argv), host);
}
