// The Windows file system through the file hand-over, on real files (under
// Wine here): names in code page 437, the target's lock, the cut, the
// read-only attribute and the drives.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "failure/run_failure.h"
#include "platform/platform.h"
#include "support/temp_directory.h"
#include "valuetext/value_reader.h"

namespace defmorph::platform {
namespace {

using failure::Failure;
using host::EntryKind;
using host::HostAction;

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override { directory.enter(); }

  testsupport::TempDirectory directory;
  host::HostFiles& files = hostFiles();
};

TEST_F(Win32Files, NamesAreCodePage437Bytes) {
  const std::string name =
      "\x9A"
      "BER.DEF";  // "ÜBER.DEF"
  const int fd = files.openForWriting({name});
  ASSERT_GE(fd, 0);
  EXPECT_EQ(files.write(fd, "x", 1), 1);
  EXPECT_EQ(files.close(fd), 0);
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(L"\u00DC"
                                                    L"BER.DEF")));
  std::vector<std::string> names;
  EXPECT_EQ(files.listDirectory(".", names), 0);
  EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST_F(Win32Files, TheTargetIsLockedWhileItIsWritten) {
  const int fd = files.openForWriting({"XOLT-PC.NEW"});
  ASSERT_GE(fd, 0);
  // A second run, whatever case it types, and a reader meanwhile.
  const int second = files.openForWriting({"xolt-pc.new"});
  ASSERT_LT(second, 0);
  EXPECT_EQ(files.failureFor(host::HostAction::CreateTarget, -second), Failure::PermissionDenied);
  const int reader = files.openForReading("XOLT-PC.NEW");
  ASSERT_LT(reader, 0);
  EXPECT_EQ(files.failureFor(host::HostAction::OpenSource, -reader), Failure::PermissionDenied);
  EXPECT_EQ(files.close(fd), 0);
  const int again = files.openForWriting({"XOLT-PC.NEW"});
  EXPECT_GE(again, 0);
  EXPECT_EQ(files.close(again), 0);
}

TEST_F(Win32Files, AnExistingFileKeepsItsBytesUntilItIsCut) {
  directory.write("XOLT-PC.NEW", "old contents, longer than the new");
  const int opened = files.openForWriting({"XOLT-PC.NEW"});
  ASSERT_GE(opened, 0);
  EXPECT_EQ(files.close(opened), 0);
  EXPECT_EQ(directory.read("XOLT-PC.NEW"), "old contents, longer than the new");
  const int fd = files.openForWriting({"XOLT-PC.NEW"});
  ASSERT_GE(fd, 0);
  EXPECT_EQ(files.truncate(fd), 0);
  EXPECT_EQ(files.write(fd, "new", 3), 3);
  EXPECT_EQ(files.close(fd), 0);
  EXPECT_EQ(directory.read("XOLT-PC.NEW"), "new");
}

TEST_F(Win32Files, EntriesAndTheReadOnlyAttribute) {
  directory.write("A.DEF", "1");
  std::filesystem::create_directory("DIR");
  host::EntryKind kind;
  for (const auto& [path, expected] : {std::pair{"A.DEF", host::EntryKind::File},
                                       {"a.def", host::EntryKind::File},
                                       {"DIR", host::EntryKind::Directory},
                                       {"NONE.DEF", host::EntryKind::Missing},
                                       {"NONE/A.DEF", host::EntryKind::Missing}}) {
    EXPECT_EQ(files.entryKind(path, kind), 0) << path;
    EXPECT_EQ(kind, expected) << path;
  }
  EXPECT_EQ(files.permissions("A.DEF") & 0222, 0222);
  ASSERT_TRUE(SetFileAttributesW(L"A.DEF", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(files.permissions("A.DEF") & 0222, 0);
  SetFileAttributesW(L"A.DEF", FILE_ATTRIBUTE_NORMAL);

  const int fd = files.openForReading("DIR");
  ASSERT_LT(fd, 0);
  EXPECT_EQ(files.failureFor(host::HostAction::OpenSource, -fd), Failure::PathFileAccessError);
}

TEST_F(Win32Files, DrivesAreTheSystemsOwn) {
  std::string current;
  ASSERT_EQ(files.currentDirectory(current), 0);
  ASSERT_GE(current.size(), 3u);
  ASSERT_EQ(current[1], ':');
  const char drive = current[0];
  const host::HostNaming naming = files.naming();
  EXPECT_TRUE(naming.driveLetters);
  EXPECT_FALSE(naming.caseSensitive);
  EXPECT_NE(naming.drives >> (drive - 'A') & 1, 0u);
  std::string ofDrive;
  ASSERT_EQ(files.driveDirectory(drive, ofDrive), 0);
  EXPECT_EQ(ofDrive.substr(0, current.size()), current);

  char absent = 0;
  for (char letter = 'Z'; letter >= 'A' && absent == 0; --letter)
    if ((naming.drives >> (letter - 'A') & 1) == 0) absent = letter;
  if (absent == 0) GTEST_SKIP() << "every drive letter is in use";
  valuetext::ValueReader reader(files);
  try {
    reader.open(std::string{absent} + ":CONF.DEF");
    ADD_FAILURE() << "opened a file on a drive that does not exist";
  } catch (const failure::RunFailure& failure) {
    EXPECT_EQ(failure.failure(), Failure::DeviceUnavailable);
  }
}

}  // namespace
}  // namespace defmorph::platform
