// A whole conversion run from a byte buffer: the buffer is SOURCE.DEF in a
// directory in memory that already holds an XOLT-PC.NEW, the screen is a
// grid and the failure report is captured. Any source must end either in a
// target of at least the 112 fixed records, closed with a line end, and no
// report; or in exit status 255 with a one-line report and, when the
// failure came before the target was opened, the old target untouched.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/platform.h"
#include "run/failure_report.h"
#include "run/run.h"
#include "support/captured_report.h"
#include "support/grid_console.h"
#include "support/memory_files.h"

namespace defmorph::fuzz {
namespace {

constexpr std::string_view OldTarget = "OLD TARGET\r\n";
constexpr int FixedRecords = 112;

int lineEnds(const std::string& bytes) {
  int count = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string::npos;
       at = bytes.find("\r\n", at + 2))
    ++count;
  return count;
}

void fuzzOne(const std::uint8_t* data, std::size_t size) {
  testsupport::MemoryFiles files;
  files.files["SOURCE.DEF"] = std::string(reinterpret_cast<const char*>(data), size);
  files.files["XOLT-PC.NEW"] = std::string(OldTarget);
  testsupport::GridConsole console;
  testsupport::CapturedReport report;
  run::RunHost host{files, platform::stringMemory(), console, report};

  const int status = run::run("source.def", host);

  const std::string& target = files.files["XOLT-PC.NEW"];
  FUZZ_CHECK(files.openNow() == 0, "%d descriptors left open", files.openNow());
  FUZZ_CHECK(files.mostOpen() <= 1, "%d files open at once", files.mostOpen());
  FUZZ_CHECK(files.misuses() == 0, "%d calls on descriptors not open", files.misuses());
  FUZZ_CHECK(report.keyWaits() == 0, "a key wait away from the console");
  FUZZ_CHECK(
      files.files.count("SOURCE.DEF") == 1 &&
          files.files["SOURCE.DEF"] == std::string_view(reinterpret_cast<const char*>(data), size),
      "the source changed");
  if (status == run::ExitSuccess) {
    FUZZ_CHECK(report.bytes().empty(), "a report after success: %s",
               escaped(report.bytes()).c_str());
    FUZZ_CHECK(target.size() >= 2 && target.compare(target.size() - 2, 2, "\r\n") == 0,
               "the target does not end in CR LF: ...%s",
               escaped(target.substr(target.size() < 40 ? 0 : target.size() - 40)).c_str());
    FUZZ_CHECK(lineEnds(target) >= FixedRecords, "a target of %d line ends", lineEnds(target));
    FUZZ_CHECK(target.compare(0, OldTarget.size(), OldTarget) != 0, "the old target survived");
  } else {
    FUZZ_CHECK(status == run::ExitFailure, "exit status %d", status);
    const std::string& line = report.bytes();
    FUZZ_CHECK(line.size() > 4 && line.compare(0, 2, "\r\n") == 0 &&
                   line.compare(line.size() - 2, 2, "\r\n") == 0 &&
                   line.find("\r\n", 2) == line.size() - 2,
               "report \"%s\" is not one framed line", escaped(line).c_str());
    if (!files.openedForWriting())
      FUZZ_CHECK(target == OldTarget, "a failure before the target was opened changed it");
  }
}

}  // namespace
}  // namespace defmorph::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  defmorph::fuzz::fuzzOne(data, size);
  return 0;
}
