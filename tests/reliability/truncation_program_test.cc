// Prefixes of the sources through the built program: the same outcome as
// in process, and the source itself never touched.
#include <gtest/gtest.h>

#include "reliability/truncation_subjects.h"
#include "support/program.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

TEST(Truncation, SampleOfPrefixesThroughTheProgram) {
  for (const Subject& s : subjects()) {
    for (const std::size_t length : prefixLengths(s, 61)) {
      const Expected expected = expectedFor(s, length);
      TempDirectory directory;
      const std::string prefix = s.source.substr(0, length);
      directory.write("SOURCE.DEF", prefix);
      directory.write("XOLT-PC.NEW", OldTarget);
      const ProgramResult result = runProgram(directory.path(), {"source.def"});
      const std::string label = s.name + " prefix " + std::to_string(length);
      EXPECT_EQ(result.status, expected.fails ? 255 : 0) << label;
      if (expected.fails) {
        EXPECT_EQ(result.output, expected.report) << label;
      }
      EXPECT_EQ(directory.read("XOLT-PC.NEW"), expected.target) << label;
      EXPECT_EQ(directory.read("SOURCE.DEF"), prefix) << label;
    }
  }
}

}  // namespace
}  // namespace defmorph
