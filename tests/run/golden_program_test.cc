// Whole conversions through the program against expected targets worked
// out independently: tests/golden/<case>/SOURCE.DEF must give exactly
// tests/golden/<case>/XOLT-PC.NEW.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/program.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

TEST(Golden, EveryCaseConvertsByteForByte) {
  const std::filesystem::path root =
      std::filesystem::path(DEFMORPH_TEST_DATA).parent_path() / "golden";
  int cases = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    ++cases;
    const std::string name = entry.path().filename();
    const std::string source = testsupport::readFile(entry.path() / "SOURCE.DEF");
    testsupport::TempDirectory directory;
    directory.write("SOURCE.DEF", source);
    const auto result = testsupport::runProgram(directory.path(), {"source.def"});
    EXPECT_EQ(result.status, 0) << name << ": " << result.output;
    const std::string expected = testsupport::readFile(entry.path() / "XOLT-PC.NEW");
    const std::string got = directory.read("XOLT-PC.NEW");
    if (got != expected) {
      std::size_t at = 0;
      while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
      ADD_FAILURE() << name << ": first difference at byte " << at << " (got " << got.size()
                    << " bytes, expected " << expected.size() << ")";
    }
  }
  EXPECT_GE(cases, 5);
}

TEST(Golden, SampleIsTheShippedExample) {
  EXPECT_EQ(testsupport::readFile(DEFMORPH_EXAMPLES "/SAMPLE.DEF"),
            testsupport::readFile(DEFMORPH_TEST_DATA "/../golden/sample/SOURCE.DEF"));
}

}  // namespace
}  // namespace defmorph
