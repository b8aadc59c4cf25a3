#include "support/run_harness.h"

#include "platform/platform.h"

#include <sys/stat.h>

namespace defmorph::testsupport {

RunResult runConversion(const RunSetup& setup, FaultyFiles& files) {
  TempDirectory directory;
  directory.enter();
  if (setup.hasSource) directory.write("SOURCE.DEF", setup.source);
  if (setup.hasExistingTarget) directory.write("XOLT-PC.NEW", setup.existingTarget);
  if (setup.readOnlyTarget) ::chmod(directory.pathOf("XOLT-PC.NEW").c_str(), 0444);

  RunResult result;
  result.console = std::make_unique<testsupport::GridConsole>(setup.consoleSize);
  CapturedReport report(setup.atConsole);
  host::StringMemory& memory = setup.memory != nullptr ? *setup.memory : platform::stringMemory();
  run::RunHost host{files, memory, *result.console, report, setup.observeDerivations};
  result.status = run::run(setup.tail, host);
  result.report = report.bytes();
  result.keyWaits = report.keyWaits();
  result.targetExists = directory.exists("XOLT-PC.NEW");
  result.target = directory.read("XOLT-PC.NEW");
  return result;
}

RunResult conversionOf(const std::string& source) {
  RunSetup setup;
  setup.source = source;
  return runConversion(setup);
}

RunResult runConversion(const RunSetup& setup) {
  FaultyFiles files;
  return runConversion(setup, files);
}

}  // namespace defmorph::testsupport
