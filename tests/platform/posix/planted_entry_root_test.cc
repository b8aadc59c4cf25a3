// An entry named XOLT-PC.NEW that another user may have put in a directory
// others may write: a link, a second name for a file only the runner may
// write, a file or a pipe of theirs. A run uses it only when nobody else can
// have put it there; otherwise it refuses, and every file keeps its bytes.
#include <fcntl.h>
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

const std::string Victim = "the runner's only\n";
const std::string Theirs = "another user's\n";
constexpr uid_t RootId = 0;
constexpr uid_t PlainId = 4243;  // the runner, when the run is not root's
constexpr uid_t OtherId = 4242;  // a user no file of the run belongs to

// Who a row's entries belong to: root, the runner (root or Plain), or Other.
enum class Who { Root, Runner, Other };
enum class Entry {
  Link,          // a symbolic link to the runner's private file
  DanglingLink,  // a symbolic link to a name not there yet in the runner's private directory
  LinkedLink,    // such a link, which also has a second name elsewhere
  HardLink,      // a second name of the runner's private file itself
  File,          // a file of its own
  Fifo,          // a named pipe without a reader
};
enum class Outcome { Written, Refused, NoReader };

struct Case {
  const char* name;
  uid_t runner;
  mode_t directoryMode;
  Who directoryOwner;
  Entry entry;
  Who entryOwner;
  Outcome outcome;
};

uid_t uidOf(Who who, uid_t runner) {
  return who == Who::Root ? RootId : who == Who::Runner ? runner : OtherId;
}

ProgramResult runAs(uid_t runner, const std::string& directory) {
  return finishProgramWithin(
      startProgram(directory, {"s.def"},
                   [runner] {
                     if (runner != RootId && (::setgid(runner) != 0 || ::setuid(runner) != 0))
                       ::_exit(125);
                   }),
      30);
}

TEST(PlantedEntry, UsedOnlyWhenNobodyElseCanHavePutItThere) {
  SKIP_UNLESS_ROOT("to own files as a second user and to run as another");
  const std::string converted = conversionOf(sampleSource()).target;
  using enum Who;
  using enum Entry;
  using enum Outcome;
  const Case cases[] = {
      // Links.
      {"others may write, another user's link", RootId, 0777, Root, Link, Other, Refused},
      {"sticky, another user's link", RootId, 01777, Root, Link, Other, Refused},
      {"group may write, another user's link", RootId, 0770, Root, Link, Other, Refused},
      {"others may write, another user's dangling link", RootId, 0777, Root, DanglingLink, Other,
       Refused},
      {"others may write, the runner's own link", RootId, 0777, Root, Link, Runner, Written},
      {"others may write, the runner's own dangling link", RootId, 0777, Root, DanglingLink, Runner,
       Written},
      {"another user's shared directory, their link", RootId, 0777, Other, Link, Other, Refused},
      {"another user's directory, their link", RootId, 0755, Other, Link, Other, Refused},
      {"another user's directory, the runner's link", RootId, 0755, Other, Link, Runner, Written},
      {"others may not write, another user's link", RootId, 0755, Root, Link, Other, Written},
      {"sticky, root's link, a plain runner", PlainId, 01777, Root, Link, Root, Written},
      {"a directory of root's others may not write, another user's link, a plain runner", PlainId,
       0755, Root, Link, Other, Written},
      {"sticky, another user's link, a plain runner", PlainId, 01777, Root, Link, Other, Refused},
      {"sticky, the runner's link of two names", RootId, 01777, Root, LinkedLink, Runner, Refused},
      // Second names of the runner's file.
      {"sticky, a hard link", RootId, 01777, Root, HardLink, Runner, Refused},
      {"others may write, a hard link", RootId, 0777, Root, HardLink, Runner, Refused},
      {"others may not write, a hard link", RootId, 0755, Root, HardLink, Runner, Written},
      // Files.
      {"sticky, another user's file", RootId, 01777, Root, File, Other, Refused},
      {"others may write, another user's file", RootId, 0777, Root, File, Other, Refused},
      {"group may write, another user's file", RootId, 0775, Root, File, Other, Refused},
      {"another user's directory, their file", RootId, 0755, Other, File, Other, Refused},
      {"another user's directory, the runner's file", RootId, 0755, Other, File, Runner, Written},
      {"sticky, the runner's own file, a plain runner", PlainId, 01777, Root, File, Runner,
       Written},
      {"sticky, root's file in root's directory, a plain runner", PlainId, 01777, Root, File, Root,
       Written},
      {"root's file in another user's directory, a plain runner", PlainId, 0777, Other, File, Root,
       Refused},
      // Pipes: one allowed fails only for want of a reader.
      {"sticky, another user's pipe", RootId, 01777, Root, Fifo, Other, Refused},
      {"sticky, root's pipe, a plain runner", PlainId, 01777, Root, Fifo, Root, Refused},
      {"sticky, the runner's own pipe", RootId, 01777, Root, Fifo, Runner, NoReader},
  };
  for (const Case& c : cases) {
    TempDirectory base;
    ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
    const uid_t runner = c.runner;
    // The runner's private file, which only the runner may write.
    ASSERT_EQ(::mkdir(base.pathOf("private").c_str(), 0700), 0);
    base.write("private/VICTIM", Victim);
    ASSERT_EQ(::chmod(base.pathOf("private/VICTIM").c_str(), 0600), 0);
    ASSERT_EQ(::chown(base.pathOf("private/VICTIM").c_str(), runner, runner), 0);
    ASSERT_EQ(::chown(base.pathOf("private").c_str(), runner, runner), 0);
    ASSERT_EQ(::mkdir(base.pathOf("shared").c_str(), 0700), 0);
    base.write("shared/S.DEF", sampleSource());
    ASSERT_EQ(::chmod(base.pathOf("shared/S.DEF").c_str(), 0644), 0);

    // Made before the directory is opened to others, as another user
    // could have made it: a second name needs no help from the kernel here.
    const std::string entry = base.pathOf("shared/XOLT-PC.NEW");
    const uid_t owner = uidOf(c.entryOwner, runner);
    switch (c.entry) {
      case Link:
      case DanglingLink:
        ASSERT_EQ(::symlink(base.pathOf(c.entry == Link ? "private/VICTIM" : "private/NEW").c_str(),
                            entry.c_str()),
                  0);
        break;
      case LinkedLink:
        ASSERT_EQ(::symlink(base.pathOf("private/VICTIM").c_str(), base.pathOf("LINK").c_str()), 0);
        ASSERT_EQ(::link(base.pathOf("LINK").c_str(), entry.c_str()), 0);
        break;
      case HardLink:
        ASSERT_EQ(::link(base.pathOf("private/VICTIM").c_str(), entry.c_str()), 0);
        break;
      case File:
        base.write("shared/XOLT-PC.NEW", Theirs);
        ASSERT_EQ(::chmod(entry.c_str(), 0666), 0);
        break;
      case Fifo:
        ASSERT_EQ(::mkfifo(entry.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(entry.c_str(), 0666), 0);
        break;
    }
    if (c.entry != HardLink) {
      ASSERT_EQ(::lchown(entry.c_str(), owner, owner), 0) << c.name;
    }
    const uid_t directoryOwner = uidOf(c.directoryOwner, runner);
    ASSERT_EQ(::chown(base.pathOf("shared").c_str(), directoryOwner, directoryOwner), 0);
    ASSERT_EQ(::chmod(base.pathOf("shared").c_str(), c.directoryMode), 0);

    const ProgramResult result = runAs(runner, base.pathOf("shared"));
    const char* reached = c.entry == File           ? "shared/XOLT-PC.NEW"
                          : c.entry == DanglingLink ? "private/NEW"
                                                    : "private/VICTIM";
    switch (c.outcome) {
      case Written:
        EXPECT_EQ(result.status, 0) << c.name << ": " << result.output;
        EXPECT_TRUE(base.read(reached) == converted) << c.name;
        break;
      case Refused:
        EXPECT_EQ(result.status, 255) << c.name;
        EXPECT_EQ(result.output, reportLine("Path/File access error", CreatingTarget)) << c.name;
        EXPECT_EQ(readFile(base.pathOf("private/VICTIM")), Victim) << c.name;
        EXPECT_FALSE(base.exists("private/NEW")) << c.name << ": a file was created through it";
        if (c.entry == File) {
          EXPECT_EQ(readFile(entry), Theirs) << c.name;
        }
        break;
      case NoReader:
        EXPECT_EQ(result.status, 255) << c.name;
        EXPECT_EQ(result.output, reportLine("Device I/O error", CreatingTarget)) << c.name;
        break;
    }
    struct stat after;
    ASSERT_EQ(::lstat(entry.c_str(), &after), 0) << c.name << ": the entry is gone";
  }
}

}  // namespace
}  // namespace defmorph
