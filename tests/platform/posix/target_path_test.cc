// The target reached one entry at a time: where each shape of name and link
// leads, and what happens when the last name changes between its look and
// its open.
#include "platform/posix/target_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "support/scoped_system_call.h"
#include "support/temp_directory.h"

namespace defmorph::platform {
namespace {

using testsupport::ScopedSystemCall;
using testsupport::TempDirectory;

void makeLink(const std::string& text, const std::string& at) {
  ASSERT_EQ(::symlink(text.c_str(), at.c_str()), 0) << at;
}

// The walk's open, when what it opened is not asked.
int openTargetPath(const std::string& path, const TargetOpening& how = {}) {
  struct stat opened;
  return platform::openTargetPath(AT_FDCWD, path, how, opened);
}

// Writes "new" through a descriptor the walk opened; gives the error if none.
int writeThrough(const std::string& path) {
  const int fd = openTargetPath(path);
  if (fd < 0) return fd;
  const bool written = ::write(fd, "new", 3) == 3;
  ::close(fd);
  return written ? 0 : -EIO;
}

TEST(TargetPath, WhereEachShapeOfNameLeads) {
  struct Case {
    const char* name;
    std::function<void(const TempDirectory&)> make;
    const char* path;     // relative to the test directory
    int result;           // 0, or the negated error
    const char* written;  // where "new" then is, relative to the test directory
  };
  const auto chain = [](int links) {
    return [links](const TempDirectory& d) {
      d.write("END", "old");
      std::string next = "END";
      for (int i = 1; i <= links; ++i) {
        const std::string name = "L" + std::to_string(i);
        makeLink(next, d.pathOf(name));
        next = name;
      }
      makeLink(next, d.pathOf("XOLT-PC.NEW"));
    };
  };
  const Case cases[] = {
      {"a new file", [](const TempDirectory&) {}, "XOLT-PC.NEW", 0, "XOLT-PC.NEW"},
      {"an existing file", [](const TempDirectory& d) { d.write("XOLT-PC.NEW", "old"); },
       "XOLT-PC.NEW", 0, "XOLT-PC.NEW"},
      {"a dangling link creates what it names",
       [](const TempDirectory& d) {
         ASSERT_EQ(::mkdir(d.pathOf("out").c_str(), 0755), 0);
         makeLink("out/NEW", d.pathOf("XOLT-PC.NEW"));
       },
       "XOLT-PC.NEW", 0, "out/NEW"},
      {"a link whose text climbs out of its directory",
       [](const TempDirectory& d) {
         ASSERT_EQ(::mkdir(d.pathOf("a").c_str(), 0755), 0);
         ASSERT_EQ(::mkdir(d.pathOf("b").c_str(), 0755), 0);
         makeLink("../b/NEW", d.pathOf("a/XOLT-PC.NEW"));
       },
       "a/XOLT-PC.NEW", 0, "b/NEW"},
      {"a link to a directory on the way, then a link to a file",
       [](const TempDirectory& d) {
         ASSERT_EQ(::mkdir(d.pathOf("real").c_str(), 0755), 0);
         d.write("real/FILE", "old");
         makeLink("real", d.pathOf("dir"));
         makeLink("FILE", d.pathOf("real/XOLT-PC.NEW"));
       },
       "dir/XOLT-PC.NEW", 0, "real/FILE"},
      {"an absolute text",
       [](const TempDirectory& d) { makeLink(d.pathOf("ABS"), d.pathOf("XOLT-PC.NEW")); },
       "XOLT-PC.NEW", 0, "ABS"},
      {"forty links", chain(39), "XOLT-PC.NEW", 0, "END"},
      {"forty-one links", chain(40), "XOLT-PC.NEW", -ELOOP, nullptr},
      {"a link to itself",
       [](const TempDirectory& d) { makeLink("XOLT-PC.NEW", d.pathOf("XOLT-PC.NEW")); },
       "XOLT-PC.NEW", -ELOOP, nullptr},
      {"a directory",
       [](const TempDirectory& d) { ASSERT_EQ(::mkdir(d.pathOf("XOLT-PC.NEW").c_str(), 0755), 0); },
       "XOLT-PC.NEW", -EISDIR, nullptr},
      {"a link to a directory",
       [](const TempDirectory& d) { makeLink(".", d.pathOf("XOLT-PC.NEW")); }, "XOLT-PC.NEW",
       -EISDIR, nullptr},
      {"a link whose text ends in a slash, to a file",
       [](const TempDirectory& d) {
         d.write("FILE", "old");
         makeLink("FILE/", d.pathOf("XOLT-PC.NEW"));
       },
       "XOLT-PC.NEW", -ENOTDIR, nullptr},
      {"a file on the way", [](const TempDirectory& d) { d.write("FILE", "old"); },
       "FILE/XOLT-PC.NEW", -ENOTDIR, nullptr},
      {"a missing directory on the way", [](const TempDirectory&) {}, "none/XOLT-PC.NEW", -ENOENT,
       nullptr},
      {"a file without write permission",
       [](const TempDirectory& d) {
         d.write("XOLT-PC.NEW", "old");
         ASSERT_EQ(::chmod(d.pathOf("XOLT-PC.NEW").c_str(), 0444), 0);
       },
       "XOLT-PC.NEW", -EACCES, nullptr},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    c.make(directory);
    directory.enter();
    EXPECT_EQ(writeThrough(c.path), c.result) << c.name;
    if (c.written) {
      EXPECT_EQ(directory.read(c.written), "new") << c.name;
    }
  }
}

// A pipe nobody reads is refused at once instead of waiting for a reader.
TEST(TargetPath, PipeWithoutReaderIsRefusedAtOnce) {
  TempDirectory directory;
  ASSERT_EQ(::mkfifo(directory.pathOf("XOLT-PC.NEW").c_str(), 0600), 0);
  EXPECT_EQ(openTargetPath(directory.pathOf("XOLT-PC.NEW")), -ENXIO);
}

// The open that comes after the look, changed by another process at the
// worst moment through the system-call table.
std::function<void()> beforeOpen;
// The same just before the target's link, looked at, is pinned.
std::function<void()> beforePin;
int openAfterChange(int directory, const char* name, int flags, mode_t mode) {
  std::function<void()> change;
  if ((flags & O_PATH) == 0)
    change = std::exchange(beforeOpen, nullptr);
  else if (std::string_view(name) == "XOLT-PC.NEW")
    change = std::exchange(beforePin, nullptr);
  if (change) change();
  return realSystemCalls().openat(directory, name, flags, mode);
}

TEST(TargetPath, NameChangedBetweenTheLookAndTheOpen) {
  const ScopedSystemCall openat(&SystemCalls::openat, openAfterChange);
  TempDirectory directory;
  const std::string target = directory.pathOf("XOLT-PC.NEW");

  // The file looked at was writable; the one put in its place is not, and
  // is judged on its own.
  directory.write("XOLT-PC.NEW", "old");
  directory.write("READ.ONLY", "kept");
  ASSERT_EQ(::chmod(directory.pathOf("READ.ONLY").c_str(), 0444), 0);
  beforeOpen = [&] {
    ASSERT_EQ(::rename(directory.pathOf("READ.ONLY").c_str(), target.c_str()), 0);
  };
  EXPECT_EQ(openTargetPath(target), -EACCES);
  EXPECT_EQ(directory.read("XOLT-PC.NEW"), "kept");

  // A link put where nothing was is looked at, and followed, as a link.
  ASSERT_EQ(::unlink(target.c_str()), 0);
  beforeOpen = [&] { makeLink("ELSEWHERE", target); };
  EXPECT_EQ(writeThrough(target), 0);
  EXPECT_EQ(directory.read("ELSEWHERE"), "new");

  // A link put in place of the file looked at, likewise.
  ASSERT_EQ(::unlink(target.c_str()), 0);
  directory.write("XOLT-PC.NEW", "old");
  beforeOpen = [&] {
    ASSERT_EQ(::unlink(target.c_str()), 0);
    makeLink("OTHER", target);
  };
  EXPECT_EQ(writeThrough(target), 0);
  EXPECT_EQ(directory.read("OTHER"), "new");

  // A link swapped for a file between its look and its pin is looked at
  // again: the look tells of the file.
  ASSERT_EQ(::unlink(target.c_str()), 0);
  makeLink("OTHER", target);
  beforePin = [&] {
    ASSERT_EQ(::unlink(target.c_str()), 0);
    directory.write("XOLT-PC.NEW", "old");
  };
  struct stat looked, file;
  EXPECT_EQ(lookTargetPath(AT_FDCWD, target, looked), 0);
  ASSERT_EQ(::lstat(target.c_str(), &file), 0);
  EXPECT_TRUE(S_ISREG(looked.st_mode));
  EXPECT_EQ(looked.st_ino, file.st_ino);
}

// A name that changes at every look is given up on after ChangeLimit
// changes, not chased for ever; the changer here stops after 1,000, so a
// walk without the bound would end up opening the file.
int changesMade;
int changeAtEachLook(int directory, const char* name, int flags, mode_t mode) {
  if (changesMade < 1000 && (flags & O_PATH) == 0) {
    ++changesMade;
    if ((flags & O_CREAT) != 0) {
      // Taken just before the create...
      ::close(::openat(directory, name, O_WRONLY | O_CREAT, 0600));
    } else {
      // ...and gone, or another file, just before the open.
      ::unlinkat(directory, name, 0);
      if (changesMade % 2 == 0) ::close(::openat(directory, name, O_WRONLY | O_CREAT, 0600));
    }
  }
  return realSystemCalls().openat(directory, name, flags, mode);
}
int swapAtEachOpen(int directory, const char* name, int flags, mode_t mode) {
  if (changesMade < 1000 && (flags & O_PATH) == 0) {
    ++changesMade;
    ::close(::openat(directory, "OTHER", O_WRONLY | O_CREAT, 0600));
    ::renameat(directory, "OTHER", directory, name);
  }
  return realSystemCalls().openat(directory, name, flags, mode);
}

TEST(TargetPath, NameThatNeverStaysIsGivenUp) {
  using OpenAt = int (*)(int, const char*, int, mode_t);
  const OpenAt changers[] = {changeAtEachLook, swapAtEachOpen};
  for (const OpenAt changer : changers) {
    const ScopedSystemCall openat(&SystemCalls::openat, changer);
    TempDirectory directory;
    if (changer == swapAtEachOpen) directory.write("XOLT-PC.NEW", "old");
    changesMade = 0;
    EXPECT_EQ(openTargetPath(directory.pathOf("XOLT-PC.NEW")), -ELOOP);
    EXPECT_LE(changesMade, 41);
  }
}

// Calls cut short by a signal are made again, not taken for failures.
TEST(TargetPath, InterruptedOpenIsMadeAgain) {
  static int interruptions;
  const ScopedSystemCall openat(&SystemCalls::openat,
                                [](int directory, const char* name, int flags, mode_t mode) {
                                  if (interruptions-- > 0) return errno = EINTR, -1;
                                  return realSystemCalls().openat(directory, name, flags, mode);
                                });
  TempDirectory directory;
  for (const int times : {1, 3}) {
    interruptions = times;
    const int fd = openTargetPath(directory.pathOf("XOLT-PC.NEW"));
    EXPECT_GE(fd, 0) << times;
    ::close(fd);
  }
}

// An entry the run found at its start that is gone by the open is not made
// again; what a link found there names is still created.
TEST(TargetPath, FoundEntryGoneIsNotMadeAgain) {
  TempDirectory directory;
  directory.enter();
  EXPECT_EQ(openTargetPath("XOLT-PC.NEW", {.found = true}), -ESTALE);
  EXPECT_FALSE(directory.exists("XOLT-PC.NEW"));
  makeLink("NEW", directory.pathOf("XOLT-PC.NEW"));
  const int fd = openTargetPath("XOLT-PC.NEW", {.found = true});
  EXPECT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(directory.exists("NEW"));
}

// A file the open creates is locked before it is handed on; one that
// cannot be locked goes again, unless its name leads elsewhere by then.
TEST(TargetPath, NewFileThatCannotBeLockedIsRemoved) {
  TempDirectory directory;
  directory.enter();
  static int locked;
  locked = -1;
  const auto lockHere = [](int fd) {
    locked = fd;
    return 0;
  };
  const int fd = openTargetPath("XOLT-PC.NEW", {.lockNew = lockHere});
  EXPECT_GE(fd, 0);
  EXPECT_EQ(locked, fd);
  ::close(fd);
  ASSERT_EQ(::unlink("XOLT-PC.NEW"), 0);

  EXPECT_EQ(openTargetPath("XOLT-PC.NEW", {.lockNew = [](int) { return -EWOULDBLOCK; }}),
            -EWOULDBLOCK);
  EXPECT_FALSE(directory.exists("XOLT-PC.NEW"));

  // Another program moved the new file away and put its own in its place.
  const auto moveAway = [](int) {
    ::rename("XOLT-PC.NEW", "MOVED");
    ::close(::open("XOLT-PC.NEW", O_WRONLY | O_CREAT, 0600));
    return -EWOULDBLOCK;
  };
  EXPECT_EQ(openTargetPath("XOLT-PC.NEW", {.lockNew = moveAway}), -EWOULDBLOCK);
  EXPECT_TRUE(directory.exists("XOLT-PC.NEW"));
  EXPECT_TRUE(directory.exists("MOVED"));
}

// A regular file is written blocking; a pipe stays non-blocking, so that
// its writes can give up on a reader that takes nothing.
TEST(TargetPath, OnlyAPipeStaysNonBlocking) {
  TempDirectory directory;
  directory.enter();
  directory.write("FILE", "old");
  ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
  const int reader = ::open("PIPE", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  for (const char* name : {"FILE", "PIPE"}) {
    const int fd = openTargetPath(name);
    ASSERT_GE(fd, 0) << name;
    EXPECT_EQ((::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0, name == std::string_view("PIPE")) << name;
    ::close(fd);
  }
  ::close(reader);
}

// A lease on the file makes the open that does not wait refuse; the walk
// then opens it as a plain open does, waiting for the lease to go.
TEST(TargetPath, LeasedFileIsWaitedFor) {
  static int refusals;
  refusals = 0;
  const ScopedSystemCall openat(&SystemCalls::openat,
                                [](int directory, const char* name, int flags, mode_t mode) {
                                  if ((flags & O_NONBLOCK) != 0 && (flags & O_WRONLY) != 0)
                                    return ++refusals, errno = EWOULDBLOCK, -1;
                                  return realSystemCalls().openat(directory, name, flags, mode);
                                });
  TempDirectory directory;
  directory.write("XOLT-PC.NEW", "old");
  EXPECT_EQ(writeThrough(directory.pathOf("XOLT-PC.NEW")), 0);
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(directory.read("XOLT-PC.NEW"), "new");
  // A pipe refusing so is not a leased file: that error stands.
  ASSERT_EQ(::mkfifo(directory.pathOf("PIPE").c_str(), 0600), 0);
  EXPECT_EQ(openTargetPath(directory.pathOf("PIPE")), -EWOULDBLOCK);
}

// The kernel's own links lead to the open file itself, whatever their
// text says: a pipe, a file deleted since.
TEST(TargetPath, KernelLinksLeadToTheOpenFile) {
  TempDirectory directory;
  directory.enter();
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const int deleted = ::open("GONE", O_RDWR | O_CREAT, 0600);
  ASSERT_GE(deleted, 0);
  ASSERT_EQ(::unlink("GONE"), 0);
  for (const int fd : {ends[1], deleted}) {
    const std::string name = "TO-" + std::to_string(fd);
    makeLink("/proc/self/fd/" + std::to_string(fd), directory.pathOf(name));
    struct stat expected, looked, opened;
    ASSERT_EQ(::fstat(fd, &expected), 0);
    ASSERT_EQ(lookTargetPath(AT_FDCWD, name, looked), 0) << name;
    EXPECT_EQ(looked.st_ino, expected.st_ino) << name;
    const int written = platform::openTargetPath(AT_FDCWD, name, {}, opened);
    ASSERT_GE(written, 0) << name;
    EXPECT_EQ(opened.st_ino, expected.st_ino) << name;
    EXPECT_EQ(::write(written, "new", 3), 3) << name;
    ::close(written);
  }
  char got[4] = {};
  EXPECT_EQ(::read(ends[0], got, 3), 3);
  EXPECT_STREQ(got, "new");
  EXPECT_EQ(::pread(deleted, got, 3, 0), 3);
  EXPECT_STREQ(got, "new");
  EXPECT_FALSE(directory.exists("GONE (deleted)"));
  for (const int fd : {ends[0], ends[1], deleted}) ::close(fd);
}

TEST(TargetPath, LookFollowsLinksWithoutCreating) {
  TempDirectory directory;
  makeLink("NEW", directory.pathOf("XOLT-PC.NEW"));
  struct stat info;
  EXPECT_EQ(lookTargetPath(AT_FDCWD, directory.pathOf("XOLT-PC.NEW"), info), -ENOENT);
  EXPECT_FALSE(directory.exists("NEW"));
  directory.write("NEW", "old");
  ASSERT_EQ(lookTargetPath(AT_FDCWD, directory.pathOf("XOLT-PC.NEW"), info), 0);
  struct stat real;
  ASSERT_EQ(::stat(directory.pathOf("NEW").c_str(), &real), 0);
  EXPECT_EQ(info.st_ino, real.st_ino);
}

}  // namespace
}  // namespace defmorph::platform
