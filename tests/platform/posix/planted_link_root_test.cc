// A symbolic link named XOLT-PC.NEW that another user planted in a
// directory others may write, pointing at a file only root may write: a run
// as root follows it only when nobody else can have made it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/needs_root.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

const std::string Secret = "root only\n";
constexpr uid_t Root = 0;
constexpr uid_t Other = 4242;  // a user no file of the test belongs to otherwise

TEST(PlantedLink, FollowedOnlyWhenNobodyElseCanHavePlantedIt) {
  SKIP_UNLESS_ROOT("to own files as a second user");
  RunSetup setup;
  setup.source = sampleSource();
  const std::string converted = runConversion(setup).target;

  struct Case {
    const char* name;
    mode_t directoryMode;
    uid_t directoryOwner;
    uid_t linkOwner;
    bool dangling;  // the link names a file that does not exist yet
    bool followed;
  };
  const Case cases[] = {
      {"others may write, another user's link", 0777, Root, Other, false, false},
      {"sticky, another user's link", 01777, Root, Other, false, false},
      {"others may write, another user's dangling link", 0777, Root, Other, true, false},
      {"others may write, the runner's own link", 0777, Root, Root, false, true},
      {"others may write, the runner's own dangling link", 0777, Root, Root, true, true},
      {"others may write, the directory owner's link", 0777, Other, Other, false, true},
      {"others may not write", 0755, Root, Other, false, true},
  };
  for (const Case& c : cases) {
    TempDirectory base;
    ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(base.pathOf("secret").c_str(), 0700), 0);
    base.write("secret/ROOT.ONLY", Secret);
    ASSERT_EQ(::chmod(base.pathOf("secret/ROOT.ONLY").c_str(), 0600), 0);
    const std::string shared = base.pathOf("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    base.write("shared/SOURCE.DEF", sampleSource());
    const std::string pointed = base.pathOf(c.dangling ? "secret/NEW.FILE" : "secret/ROOT.ONLY");
    const std::string link = shared + "/XOLT-PC.NEW";
    ASSERT_EQ(::symlink(pointed.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    ASSERT_EQ(::chown(shared.c_str(), c.directoryOwner, c.directoryOwner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), c.directoryMode), 0);

    const ProgramResult result = runProgram(shared, {"source.def"});
    struct stat entry;
    ASSERT_EQ(::lstat(link.c_str(), &entry), 0) << c.name;
    EXPECT_TRUE(S_ISLNK(entry.st_mode)) << c.name << ": the link was replaced";
    if (c.followed) {
      EXPECT_EQ(result.status, 0) << c.name << ": " << result.output;
      EXPECT_TRUE(readFile(pointed) == converted) << c.name;
    } else {
      EXPECT_EQ(result.status, 255) << c.name;
      EXPECT_EQ(result.output, reportLine("Path/File access error", CreatingTarget)) << c.name;
      EXPECT_EQ(readFile(base.pathOf("secret/ROOT.ONLY")), Secret) << c.name;
      EXPECT_FALSE(base.exists("secret/NEW.FILE"))
          << c.name << ": a file was created through the link";
    }
  }
}

}  // namespace
}  // namespace defmorph
