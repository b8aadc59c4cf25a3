// A source that grows between the look the program takes at its length and
// its first read. The program holds a source of known length whole, and
// from where it outgrows that room it goes on block by block: it converts
// every byte there is, as if the file had never been shorter.
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/program.h"
#include "support/stopped_program.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

TEST(GrowingSource, ConvertsEveryByteThereIs) {
  const std::filesystem::path golden =
      std::filesystem::path(DEFMORPH_TEST_DATA).parent_path() / "golden" / "long-strings";
  const std::string source = testsupport::readFile(golden / "SOURCE.DEF");
  const std::string expected = testsupport::readFile(golden / "XOLT-PC.NEW");
  // Held on the heap, and in the large source's region.
  for (const std::size_t said : {std::size_t{2000}, std::size_t{300000}}) {
    SCOPED_TRACE("said " + std::to_string(said) + " of " + std::to_string(source.size()));
    ASSERT_LT(said, source.size());
    testsupport::TempDirectory directory;
    directory.write("SOURCE.DEF", source.substr(0, said));
    const testsupport::StoppedResult result =
        testsupport::runStoppedAt(directory.path(), {"source.def"}, SYS_read, [&] {
          std::ofstream(directory.pathOf("SOURCE.DEF"), std::ios::binary | std::ios::app)
              << source.substr(said);
        });
    if (!result.traced) GTEST_SKIP() << "this host does not let a test hold a program (ptrace)";
    ASSERT_TRUE(result.reached);
    EXPECT_EQ(result.program.status, 0) << result.program.output;
    EXPECT_TRUE(directory.read("XOLT-PC.NEW") == expected);
  }
}

}  // namespace
}  // namespace defmorph
