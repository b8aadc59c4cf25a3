#include "host/host.h"
#include "run/run.h"

int main(int argc, char** argv) {
  using namespace defmorph;
  host::prepareProcess();
  const auto console = host::openConsole();
  run::RunHost runHost{host::hostFiles(), host::stringMemory(), *console, host::reportChannel()};
  return run::run(host::commandTail(argc, argv), runHost);
}
