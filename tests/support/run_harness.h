// Runs whole conversions in process: a grid for the console, scripted host
// files, and the failure report captured instead of written.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "run/run.h"
#include "support/captured_report.h"
#include "support/faulty_files.h"
#include "support/grid_console.h"
#include "support/temp_directory.h"

namespace defmorph::testsupport {

// One run in a fresh current directory that holds SOURCE.DEF (when given).
struct RunResult {
  int status = -1;
  std::string report;
  int keyWaits = 0;
  std::string target;  // the bytes of XOLT-PC.NEW afterwards
  bool targetExists = false;
  std::unique_ptr<testsupport::GridConsole> console;
};

struct RunSetup {
  std::string tail = "SOURCE.DEF";
  std::string source;  // the bytes of SOURCE.DEF
  bool hasSource = true;
  std::string existingTarget;  // bytes of an XOLT-PC.NEW already there
  bool hasExistingTarget = false;
  bool readOnlyTarget = false;  // the existing target without write permission
  bool atConsole = false;
  host::ConsoleSize consoleSize{80, 25};
  host::StringMemory* memory = nullptr;  // the host's own when null
  std::function<void(const layout::DerivedChange&)> observeDerivations;
};

RunResult runConversion(const RunSetup& setup, FaultyFiles& files);
RunResult runConversion(const RunSetup& setup);
// runConversion of SOURCE.DEF holding `source`, with nothing else set.
RunResult conversionOf(const std::string& source);

}  // namespace defmorph::testsupport
