// Names on a host with drive letters that ignores case (as Windows): the
// same rules, with real drives, host paths that begin with the drive, and
// no directory listings.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "failure/run_failure.h"
#include "valuetext/file_name.h"
#include "valuetext/letters.h"

namespace defmorph::valuetext {
namespace {

using host::EntryKind;
using host::HostAction;
using host::HostNaming;

// The names of a host with drives C: and D: whose entries are host paths;
// like the host it stands for, it finds them in any case. It records what
// it is asked and never lists.
class DriveFiles final : public host::FileNames, public host::FailureMapping {
 public:
  std::set<std::string> files;
  std::set<std::string> directories;
  std::vector<std::string> asked;
  int listings = 0;
  std::string current = "C:\\WORK\\DEF";
  bool currentFails = false;

  int entryKind(const std::string& path, EntryKind& kind) override {
    asked.push_back(path);
    const std::string entry = upperCased(path);
    kind = directories.count(entry) ? EntryKind::Directory
           : files.count(entry)     ? EntryKind::File
                                    : EntryKind::Missing;
    return 0;
  }
  int permissions(const std::string&) override { return 0666; }
  int listDirectory(const std::string&, std::vector<std::string>&) override {
    ++listings;
    return 0;
  }
  int currentDirectory(std::string& path) override {
    path = current;
    return currentFails ? -5 : 0;
  }
  int driveDirectory(char drive, std::string& path) override {
    path = drive == 'D' ? "D:\\" : "C:\\WORK\\DEF";
    return 0;
  }
  HostNaming naming() const override {
    HostNaming naming;
    naming.drives = 1u << ('C' - 'A') | 1u << ('D' - 'A');
    naming.driveLetters = true;
    naming.caseSensitive = false;
    return naming;
  }
  failure::Failure failureFor(HostAction, int) const override {
    return failure::Failure::DeviceIoError;
  }
};

std::string outcome(std::string_view name, DriveFiles& files) {
  try {
    return findSource(name, files, files);
  } catch (const failure::RunFailure& failure) {
    return "fails: " + std::string(failure.text());
  }
}

TEST(DriveNames, HostPathsBeginWithADrive) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"conf.def", "CONF.DEF"},
      // A directory found as typed keeps that spelling; the host finds it in any case.
      {"d:\\cfg\\conf.def", "D:\\cfg\\CONF.DEF"},
      {"d:/cfg/conf.def", "D:\\cfg\\CONF.DEF"},
      {"d:conf.def", "D:.\\CONF.DEF"},
      {"c:..\\conf.def", "C:.\\..\\CONF.DEF"},
      {"d:", "D:."},
      {"d:\\", "D:\\"},
      // From the root without a drive: the root of the current directory's drive.
      {"\\cfg\\conf.def", "C:\\cfg\\CONF.DEF"},
      {"/cfg/conf.def", "C:\\cfg\\CONF.DEF"},
      {"\\", "C:\\"},
      // An absent long name gives way to its 8.3 form, which exists.
      {"d:\\siteconfig", "D:\\SITECONF.IG"},
      {"d:\\cfg\\configuration.def", "D:\\cfg\\configuration.def"},
      {"e:conf.def", "fails: Device unavailable"},
      {"z:\\conf.def", "fails: Device unavailable"},
      {"d:\\none\\conf.def", "fails: Path not found"},
      {"\\none\\conf.def", "fails: Path not found"},
      // The current directory of C: lies two below its root, that of D: at it.
      {"..\\..\\conf.def", "..\\..\\CONF.DEF"},
      {"../../conf.def", "..\\..\\CONF.DEF"},
      {"..\\..\\..\\conf.def", "fails: Bad file name"},
      {"d:..\\conf.def", "fails: Bad file name"},
  };
  for (const Case& c : cases) {
    DriveFiles files;
    files.directories = {"C:\\CFG", "D:\\CFG"};
    files.files = {"D:\\SITECONF.IG", "D:\\CFG\\CONFIGURATION.DEF"};
    EXPECT_EQ(outcome(c.name, files), c.expected) << "name: " << c.name;
    EXPECT_EQ(files.listings, 0) << "name: " << c.name;
  }
}

// A current directory on a network share has the share for its root.
TEST(DriveNames, TheRootOfAShare) {
  struct Case {
    std::string current;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"\\\\HOST\\SHARE\\WORK", "\\cfg\\conf.def", "\\\\HOST\\SHARE\\cfg\\CONF.DEF"},
      {"\\\\HOST\\SHARE\\WORK", "..\\conf.def", "..\\CONF.DEF"},
      {"\\\\HOST\\SHARE\\WORK", "..\\..\\conf.def", "fails: Bad file name"},
      {"\\\\HOST\\SHARE", "\\conf.def", "\\\\HOST\\SHARE\\CONF.DEF"},
  };
  for (const Case& c : cases) {
    DriveFiles files;
    files.current = c.current;
    files.directories = {"\\\\HOST\\SHARE\\CFG"};
    EXPECT_EQ(outcome(c.name, files), c.expected) << "name: " << c.name << " in " << c.current;
  }
}

TEST(DriveNames, AnUnreadableCurrentDirectoryLeavesNoRoot) {
  DriveFiles files;
  files.currentFails = true;
  files.directories = {"C:\\CFG", "D:\\CFG"};
  EXPECT_EQ(outcome("\\cfg\\conf.def", files), "fails: Device I/O error");
  EXPECT_EQ(outcome("d:\\cfg\\conf.def", files), "D:\\cfg\\CONF.DEF");
}

TEST(DriveNames, TheLongNameTypedComesFirst) {
  DriveFiles files;
  files.files = {"SITECONFIG", "SITECONF.IG"};
  EXPECT_EQ(outcome("siteconfig", files), "siteconfig");
  EXPECT_EQ(files.asked, std::vector<std::string>{"siteconfig"});
}

TEST(DriveNames, TheTargetIsNamedWithoutAListing) {
  DriveFiles files;
  const host::TargetEntry target = findTarget("xolt-pc.new", files, files);
  EXPECT_EQ(target.path, "XOLT-PC.NEW");
  EXPECT_FALSE(target.found);
  EXPECT_EQ(files.listings, 0);
  EXPECT_EQ(files.asked, std::vector<std::string>{});
}

}  // namespace
}  // namespace defmorph::valuetext
