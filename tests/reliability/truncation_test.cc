// Every prefix of a source: the run fails with "Input past end of file"
// exactly where an item is missing, leaving an existing target as it was,
// and succeeds wherever every item is there, even cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reliability/truncation_subjects.h"
#include "support/run_harness.h"

namespace defmorph {
namespace {

using namespace testsupport;

TEST(Truncation, EveryPrefixInProcess) {
  for (const Subject& s : subjects()) {
    int failures = 0;
    for (const std::size_t length : prefixLengths(s, Sanitized ? 7 : 1)) {
      const Expected expected = expectedFor(s, length);
      RunSetup setup;
      setup.source = s.source.substr(0, length);
      setup.existingTarget = OldTarget;
      setup.hasExistingTarget = true;
      const RunResult result = runConversion(setup);
      const std::string label = s.name + " prefix " + std::to_string(length);
      EXPECT_EQ(result.status, expected.fails ? 255 : 0) << label;
      EXPECT_EQ(result.report, expected.report) << label;
      EXPECT_EQ(result.target, expected.target) << label;
      failures += expected.fails;
    }
    EXPECT_GT(failures, 0) << s.name;
  }
}

}  // namespace
}  // namespace defmorph
