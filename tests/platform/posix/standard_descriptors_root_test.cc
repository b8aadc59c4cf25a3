// Closed standard descriptors where /dev/null cannot be opened: the run,
// started in a mount namespace of its own whose /dev is an empty tmpfs,
// still lets no file of its take their numbers.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/needs_root.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/source_builder.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

TEST(StandardDescriptorsWithoutNullDevice, TakeNoFileOfTheRun) {
  SKIP_UNLESS_ROOT("to hide /dev in a mount namespace of its own");
  const std::string& overflowing = failsWhileWritingSource();
  const RunResult failing = conversionOf(overflowing);
  const RunResult converting = conversionOf(sampleSource());
  struct Subject {
    const char* name;
    const std::string& source;
    const RunResult& expected;
  };
  const Subject subjects[] = {{"converting", sampleSource(), converting},
                              {"failing while writing", overflowing, failing}};
  const std::vector<std::vector<int>> closings = {{1}, {0, 1, 2}};
  for (const std::vector<int>& closed : closings) {
    for (const Subject& subject : subjects) {
      std::string label = std::string(subject.name) + ", closed:";
      for (const int fd : closed) label += " " + std::to_string(fd);
      TempDirectory directory;
      directory.write("SOURCE.DEF", subject.source);
      directory.write("XOLT-PC.NEW", OldTarget);
      const RunningProgram program = startProgram(directory.path(), {"source.def"}, [&closed] {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("defmorph-test", "/dev", "tmpfs", 0, "size=16k") != 0 ||
            ::access("/dev/null", F_OK) == 0)
          ::_exit(125);
        for (const int fd : closed) ::close(fd);
      });
      const ProgramResult result = finishProgramWithin(program, 30);
      if (result.status == 125) GTEST_SKIP() << "cannot hide /dev in a mount namespace here";
      EXPECT_EQ(result.status, subject.expected.status) << label;
      EXPECT_TRUE(directory.read("XOLT-PC.NEW") == subject.expected.target)
          << label << ": the target holds " << directory.read("XOLT-PC.NEW").size()
          << " bytes, expected " << subject.expected.target.size();
      EXPECT_TRUE(directory.read("SOURCE.DEF") == subject.source) << label;
    }
  }
}

}  // namespace
}  // namespace defmorph
