// How the built program finds its files on this host: the source as it was
// typed first, a directory listed only to find another case, and
// directories that may be searched or written but not listed. Runs as a
// user without root's power to read any directory (uid 4242 when the test
// is root), since that is where listing fails.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/stopped_program.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

const std::string Short = "1\r\n";  // a source that ends after E001
const std::string Saved = "Saved XOLT-PC configuration description file XOLT-PC.NEW\n";
constexpr uid_t Other = 4242;

// Runs the program in `directory` as the user the test is about: the test's
// own, or a plain one that then owns every file of the tree.
ProgramResult runAsUser(const TempDirectory& tree, const std::string& directory,
                        const std::vector<std::string>& arguments) {
  if (::geteuid() == 0) {
    ::chmod(tree.path().c_str(), 0755);
    (void)::lchown(tree.path().c_str(), Other, Other);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.path()))
      (void)::lchown(entry.path().c_str(), Other, Other);
  }
  return finishProgramWithin(
      startProgram(directory, arguments,
                   [] {
                     if (::geteuid() == 0 && (::setgid(Other) != 0 || ::setuid(Other) != 0))
                       ::_exit(125);
                   }),
      30);
}

TEST(HostNames, LookupOrder) {
  const std::string converted = conversionOf(sampleSource()).target;
  const std::string shortSource = reportLine("Input past end of file", {2, "2000:0020"});

  struct Case {
    const char* name;
    // path, bytes; "/" ends a directory, "@" a symbolic link whose text is the bytes
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::pair<std::string, mode_t>> modes;
    std::string directory;  // where the run starts, within the tree
    std::string typed;
    std::string output;
  };
  const Case cases[] = {
      {"the spelling typed",
       {{"xolt7pc.def", sampleSource()}, {"Xolt7Pc.Def", Short}},
       {},
       "",
       "xolt7pc.def",
       Saved},
      {"the other spelling typed",
       {{"xolt7pc.def", Short}, {"Xolt7Pc.Def", sampleSource()}},
       {},
       "",
       "Xolt7Pc.Def",
       Saved},
      {"neither spelling: the first in byte order",
       {{"xolt7pc.def", sampleSource()}, {"Xolt7Pc.Def", Short}},
       {},
       "",
       "XOLT7PC.DEF",
       shortSource},
      {"a file beside a directory",
       {{"conf.def", sampleSource()}, {"Conf.Def/", ""}},
       {},
       "",
       "conf.def",
       Saved},
      {"a file preferred to a directory",
       {{"conf.def", sampleSource()}, {"Conf.Def/", ""}},
       {},
       "",
       "CONF.DEF",
       Saved},
      {"a directory preferred to a file",
       {{"Sub/conf.def", sampleSource()}, {"sub", Short}},
       {},
       "",
       "SUB\\conf.def",
       Saved},
      {"a directory that may be searched, not listed",
       {{"priv/conf.def", sampleSource()}},
       {{"priv", 0711}},
       "",
       "priv/conf.def",
       Saved},
      {"a directory reached through a symbolic link",
       {{"real/conf.def", sampleSource()}, {"sub@", "real"}},
       {},
       "",
       "sub/conf.def",
       Saved},
      {"a current directory that may be written, not listed",
       {{"work/conf.def", sampleSource()}},
       {{"work", 0333}},
       "work",
       "conf.def",
       Saved},
  };
  for (const Case& c : cases) {
    TempDirectory tree;
    for (const auto& [path, bytes] : c.files) {
      if (path.back() == '/') {
        std::filesystem::create_directories(tree.pathOf(path));
      } else if (path.back() == '@') {
        std::filesystem::create_directory_symlink(bytes,
                                                  tree.pathOf(path.substr(0, path.size() - 1)));
      } else {
        std::filesystem::create_directories(std::filesystem::path(tree.pathOf(path)).parent_path());
        tree.write(path, bytes);
      }
    }
    const std::string start = c.directory.empty() ? tree.path() : tree.pathOf(c.directory);
    ::chmod(start.c_str(), 0755);
    for (const auto& [path, mode] : c.modes) ::chmod(tree.pathOf(path).c_str(), mode);
    const ProgramResult result = runAsUser(tree, start, {c.typed});
    EXPECT_EQ(result.output, c.output) << c.name;
    if (c.output == Saved) {
      EXPECT_EQ(result.status, 0) << c.name;
      EXPECT_TRUE(readFile(start + "/XOLT-PC.NEW") == converted) << c.name;
    } else {
      EXPECT_EQ(result.status, 255) << c.name;
    }
    for (const auto& [path, mode] : c.modes) ::chmod(tree.pathOf(path).c_str(), 0755);
  }
}

// XOLT-PC.NEW is found among the entries that can be the target, each seen
// as it is: a dangling link is an entry (it leads to the file to create), a
// directory in some spelling is passed over for a file in another.
TEST(HostNames, TargetEntriesSeenAsTheyAre) {
  const std::string converted = conversionOf(sampleSource()).target;
  struct Case {
    const char* name;
    std::vector<std::string> directories;
    std::vector<std::pair<std::string, std::string>> links;  // at, text
    std::string converted;                                   // the file converted into
  };
  const Case cases[] = {
      {"a dangling link at the exact name", {"out"}, {{"XOLT-PC.NEW", "out/NEW"}}, "out/NEW"},
      {"a directory in another spelling", {"Xolt-Pc.New"}, {}, "xolt-pc.new"},
      {"a directory at the exact name", {"XOLT-PC.NEW"}, {}, "xolt-pc.new"},
  };
  for (const Case& c : cases) {
    TempDirectory tree;
    tree.write("SAMPLE.DEF", sampleSource());
    tree.write("xolt-pc.new", OldTarget);
    for (const std::string& directory : c.directories)
      ASSERT_EQ(::mkdir(tree.pathOf(directory).c_str(), 0755), 0);
    for (const auto& [at, text] : c.links)
      ASSERT_EQ(::symlink(text.c_str(), tree.pathOf(at).c_str()), 0);
    const ProgramResult result = runAsUser(tree, tree.path(), {"sample.def"});
    EXPECT_EQ(result.status, 0) << c.name << ": " << result.output;
    EXPECT_TRUE(tree.read(c.converted) == converted) << c.name;
    if (c.converted != "xolt-pc.new") {
      EXPECT_EQ(tree.read("xolt-pc.new"), OldTarget) << c.name;
    }
  }
}

// The entry found before the source is read, renamed to another spelling
// meanwhile, is not made again under the name it had: the run would leave
// two files where it found one.
TEST(HostNames, TargetRenamedAwayIsNotMadeAgain) {
  TempDirectory tree;
  tree.write("SAMPLE.DEF", sampleSource());
  tree.write("xolt-pc.new", OldTarget);
  // Held as the source's open gets its flags back, after the target's
  // entry was found: the first such call in both builds, where a
  // sanitizer's runtime reads files of its own before the program does.
  const StoppedResult result = runStoppedAt(tree.path(), {"sample.def"}, SYS_fcntl, [&] {
    ASSERT_EQ(::rename(tree.pathOf("xolt-pc.new").c_str(), tree.pathOf("Xolt-Pc.New").c_str()), 0);
  });
  if (!result.traced) GTEST_SKIP() << "this host does not let a test hold a program (ptrace)";
  ASSERT_TRUE(result.reached);
  EXPECT_EQ(result.program.status, 255);
  EXPECT_EQ(result.program.output, reportLine("Path/File access error", CreatingTarget));
  EXPECT_EQ(tree.read("Xolt-Pc.New"), OldTarget);
  EXPECT_FALSE(tree.exists("xolt-pc.new"));
  EXPECT_FALSE(tree.exists("XOLT-PC.NEW"));
}

}  // namespace
}  // namespace defmorph
