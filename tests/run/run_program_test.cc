// The program as a user runs it: arguments, standard output redirected,
// exit statuses and the files left behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "support/fixtures.h"
#include "support/program.h"
#include "support/temp_directory.h"
#include "support/waiting_pipe.h"

namespace defmorph {
namespace {

using testsupport::runProgram;
using testsupport::sampleSource;
using testsupport::TempDirectory;

const std::string Usage =
    "Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)\n";
const std::string Saved = "Saved XOLT-PC configuration description file XOLT-PC.NEW\n";

TEST(Program, UsageWithoutName) {
  TempDirectory directory;
  for (const auto& arguments : {std::vector<std::string>{}, {"  "}, {"", " "}}) {
    const auto result = runProgram(directory.path(), arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, Usage);
  }
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

TEST(Program, ConvertsWhateverTheCaseOfTheName) {
  struct Case {
    std::string file;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"SAMPLE.DEF", {"SAMPLE.DEF"}},
      {"Sample.Def", {"sample.def"}},
      {"sample.def", {"  sample.def"}},
      {"SAMPLE.DEF", {"sample.def", "extra"}},  // one name, "SAMPLE.DEF EXTRA", shaped to 8.3
      {"SAMPLE.DEF", {"C:SAMPLE.DEF"}},
  };
  std::string expected;
  for (const Case& c : cases) {
    TempDirectory directory;
    directory.write(c.file, sampleSource());
    const auto result = runProgram(directory.path(), c.arguments);
    EXPECT_EQ(result.status, 0) << c.arguments[0] << ": " << result.output;
    EXPECT_EQ(result.output, Saved);
    const std::string target = directory.read("XOLT-PC.NEW");
    if (expected.empty()) expected = target;
    EXPECT_EQ(target, expected) << c.arguments[0];
    EXPECT_EQ(directory.read(c.file), sampleSource()) << "the source was changed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(directory.path()),
                            std::filesystem::directory_iterator()),
              2);
  }
  EXPECT_FALSE(expected.empty());
}

std::string firstLines(const std::string& text, int lines) {
  std::size_t at = 0;
  for (int i = 0; i < lines; ++i) at = text.find("\r\n", at) + 2;
  return text.substr(0, at);
}

TEST(Program, ReportOnRedirectedOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string source;
    std::string output;
  };
  const Case cases[] = {
      {"missing file",
       {"NONE.DEF"},
       sampleSource(),
       "\r\nFile not found in line 9002 of module DEFMORPH at address 2000:0010\r\n"},
      {"tab before the name",
       {"\tSAMPLE.DEF"},
       sampleSource(),
       "\r\nBad file name in line 9002 of module DEFMORPH at address 2000:0010\r\n"},
      {"three lines only",
       {"SAMPLE.DEF"},
       firstLines(sampleSource(), 3),
       "\r\nInput past end of file in line 10 of module DEFMORPH at address 2000:0020\r\n"},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    directory.write("SAMPLE.DEF", c.source);
    directory.write("XOLT-PC.NEW", "previous");
    const auto result = runProgram(directory.path(), c.arguments);
    EXPECT_EQ(result.status, 255) << c.name;
    EXPECT_EQ(result.output, c.output) << c.name;
    EXPECT_EQ(directory.read("XOLT-PC.NEW"), "previous") << c.name;
    EXPECT_EQ(directory.read("SAMPLE.DEF"), c.source) << c.name;
  }
}

TEST(Program, LowerCaseTargetIsRewrittenInPlace) {
  TempDirectory directory;
  directory.write("SAMPLE.DEF", sampleSource());
  directory.write("xolt-pc.new", std::string(5000, 'o'));
  const auto result = runProgram(directory.path(), {"SAMPLE.DEF"});
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(directory.exists("XOLT-PC.NEW"));
  EXPECT_TRUE(directory.read("xolt-pc.new").starts_with("\"17.5\xE1\""));
}

// The break keys do not stop a run: the source is a pipe, so the program
// stands waiting in the middle of its run while they arrive.
TEST(Program, BreakKeysDoNotStopTheRun) {
  TempDirectory directory;
  testsupport::WaitingPipe source(directory.pathOf("SAMPLE.DEF"));
  const std::string_view sample = sampleSource();
  const std::size_t head = 10;
  ASSERT_TRUE(source.write(sample.substr(0, head)));
  const auto program = testsupport::startProgram(directory.path(), {"SAMPLE.DEF"});
  // Once the run has taken the first bytes it waits in a read for the rest.
  source.awaitReader(3);
  ::kill(program.pid, SIGINT);
  ::kill(program.pid, SIGQUIT);
  ASSERT_TRUE(source.write(sample.substr(head)));
  source.closeWriter();
  const auto result = testsupport::finishProgramWithin(program, 30);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, Saved);
}

}  // namespace
}  // namespace defmorph
