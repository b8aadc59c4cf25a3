#include "batch/posix/batch_host.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/system_calls.h"
#include "support/scoped_system_call.h"
#include "support/temp_directory.h"

namespace defmorph::batch {
namespace {

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* directory = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(directory))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(directory);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each end of a run leaves its own files in the source's folder, whatever
// the run had written of its target by then. The end of a second stop
// signal has no test through the program: a target is written in far less
// time than a signal can be aimed at.
TEST(PosixBatchHost, EachEndOfARunLeavesItsOwnFiles) {
  const struct {
    const char* name;
    RunEnd end;
    std::vector<std::string> left;
  } cases[] = {
      {"saved", RunEnd::Saved, {"XOLT-PC.NEW"}},
      {"failed", RunEnd::Failed, {"XOLT-PC.NEW.failed", "defmorph.log"}},
      {"interrupted", RunEnd::Interrupted, {}},
  };
  for (const auto& c : cases) {
    const testsupport::TempDirectory work;
    ASSERT_EQ(mkdir(work.pathOf("tree").c_str(), 0777), 0);
    work.write("tree/A.DEF", "source");
    PosixBatchHost host;
    ASSERT_EQ(host.openTrees(work.pathOf("tree"), work.pathOf("out"), true), "");
    std::string reason;
    const std::unique_ptr<Conversion> conversion = host.openConversion("A.DEF", false, reason);
    ASSERT_NE(conversion, nullptr) << reason;
    host::HostFiles& files = conversion->files();
    const int target = files.openForWriting({std::string(host::TargetName), false});
    ASSERT_GE(target, 0) << c.name;
    EXPECT_EQ(files.write(target, "part", 4), 4) << c.name;
    EXPECT_EQ(files.close(target), 0) << c.name;
    EXPECT_EQ(conversion->finish(c.end, "report\n"), "") << c.name;
    EXPECT_EQ(namesIn(work.pathOf("out/A.DEF")), c.left) << c.name;
  }
}

// An output directory on a file system that keeps no locks is used all the
// same; only another batch's lock refuses it.
TEST(PosixBatchHost, OutputDirectoryWithoutLocksIsUsed) {
  static int answer;
  const testsupport::ScopedSystemCall flock(&platform::SystemCalls::flock, [](int, int) {
    errno = answer;
    return -1;
  });
  for (const int error : {ENOLCK, EOPNOTSUPP}) {
    answer = error;
    const testsupport::TempDirectory work;
    ASSERT_EQ(mkdir(work.pathOf("tree").c_str(), 0777), 0);
    PosixBatchHost host;
    EXPECT_EQ(host.openTrees(work.pathOf("tree"), work.pathOf("out"), true), "") << error;
  }
}

// A folder whose listing fails is told as not searched, not taken for one
// that holds nothing.
TEST(PosixBatchHost, ListingThatFailsIsAFolderNotSearched) {
  const testsupport::TempDirectory work;
  ASSERT_EQ(mkdir(work.pathOf("tree").c_str(), 0777), 0);
  work.write("tree/A.DEF", "source");
  PosixBatchHost host;
  ASSERT_EQ(host.openTrees(work.pathOf("tree"), work.pathOf("out"), false), "");
  const testsupport::ScopedSystemCall readdir(&platform::SystemCalls::readdir, [](DIR*) -> dirent* {
    errno = EIO;
    return nullptr;
  });
  const TreeWalk walk = host.walkSources();
  ASSERT_EQ(walk.problems.size(), 1u);
  EXPECT_EQ(walk.problems[0].path, ".");
  EXPECT_EQ(walk.problems[0].reason, "Input/output error");
}

}  // namespace
}  // namespace defmorph::batch
