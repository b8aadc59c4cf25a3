// The page's program: the same run, with what the conversion rules change
// kept for the page to show beside the target.
#include "layout/change_line.h"
#include "platform/platform.h"
#include "platform/web/rule_changes.h"
#include "run/run.h"

int main(int argc, char** argv) {
  using namespace defmorph;
  platform::prepareProcess();
  const auto console = platform::openConsole();
  run::RunHost runHost{platform::hostFiles(), platform::stringMemory(), *console,
                       platform::reportChannel(), [](const layout::DerivedChange& change) {
                         platform::noteRuleChange(layout::changeLine(change));
                       }};
  return run::run(platform::commandTail(argc, argv), runHost);
}
