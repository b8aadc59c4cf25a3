#include "platform/platform.h"
#include "run/run.h"

int main(int argc, char** argv) {
  using namespace defmorph;
  platform::prepareProcess();
  const auto console = platform::openConsole();
  run::RunHost runHost{platform::hostFiles(), platform::stringMemory(), *console,
                       platform::reportChannel()};
  return run::run(platform::commandTail(argc, argv), runHost);
}
