// The target through the built program: one run at a time, never the source
// under another name, never where a closed standard descriptor would have
// let the failure report in, never with the run's own lines in it when
// standard output is the target, and "Saved" only for the file the name
// leads to at the end. And the sources that would never end.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/source_builder.h"
#include "support/stopped_program.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

const std::string Saved = "Saved XOLT-PC configuration description file XOLT-PC.NEW\n";

// A source whose target takes a while to write: three megabytes of strings.
std::string bigSource() {
  SourceBuilder builder;
  builder.items[252] = "99";
  for (int entry = 1; entry <= 99; ++entry)
    builder.trailingList.push_back(std::string(30000, static_cast<char>('a' + entry % 26)));
  return builder.build();
}

// Whichever kind of lock another program holds on the target: the run
// leaves it alone, and the next run after its release converts.
TEST(TargetLock, TargetHeldElsewhereIsLeftAlone) {
  struct Case {
    const char* name;
    int (*take)(int fd);
  };
  const Case cases[] = {
      {"flock", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }},
      {"a record lock (fcntl, lockf)",
       [](int fd) {
         struct flock lock = {};
         lock.l_type = F_WRLCK;
         lock.l_whence = SEEK_SET;
         lock.l_start = 10;
         lock.l_len = 1;
         return ::fcntl(fd, F_SETLK, &lock);
       }},
      {"a shared lock of an open file",
       [](int fd) {
         struct flock lock = {};
         lock.l_type = F_RDLCK;
         lock.l_whence = SEEK_SET;
         return ::fcntl(fd, F_OFD_SETLK, &lock);
       }},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    directory.write("SAMPLE.DEF", sampleSource());
    directory.write("XOLT-PC.NEW", OldTarget);
    const int held = ::open(directory.pathOf("XOLT-PC.NEW").c_str(), O_RDWR);
    ASSERT_EQ(c.take(held), 0) << c.name;
    const ProgramResult refused = runProgram(directory.path(), {"sample.def"});
    ::close(held);
    EXPECT_EQ(refused.status, 255) << c.name;
    EXPECT_EQ(refused.output, reportLine("Permission denied", CreatingTarget)) << c.name;
    EXPECT_EQ(directory.read("XOLT-PC.NEW"), OldTarget) << c.name;

    const ProgramResult released = runProgram(directory.path(), {"sample.def"});
    EXPECT_EQ(released.status, 0) << c.name;
    EXPECT_TRUE(directory.read("XOLT-PC.NEW") == conversionOf(sampleSource()).target) << c.name;
  }
}

// Another program, with read access only, opens the new target the moment
// it appears and locks it (held by ptrace at the run's first lock): the run
// says "Permission denied" and takes the file away again, unless its name
// leads to another file by then. Untouched, it converts.
TEST(TargetLock, LockTakenTheMomentTheFileAppears) {
  enum Change { Untouched, Locked, LockedAndRenamed };
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"untouched", Untouched},
      {"locked by a reader", Locked},
      {"locked, then another file put at its name", LockedAndRenamed},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    directory.write("SAMPLE.DEF", sampleSource());
    int held = -1;
    const StoppedResult result = runStoppedAt(directory.path(), {"sample.def"}, SYS_flock, [&] {
      if (c.change == Untouched) return;
      held = ::open(directory.pathOf("XOLT-PC.NEW").c_str(), O_RDONLY);
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << c.name;
      if (c.change == LockedAndRenamed) {
        ASSERT_EQ(
            ::rename(directory.pathOf("XOLT-PC.NEW").c_str(), directory.pathOf("MOVED").c_str()),
            0);
        directory.write("XOLT-PC.NEW", OldTarget);
      }
    });
    if (held >= 0) ::close(held);
    if (!result.traced) GTEST_SKIP() << "this host does not let a test hold a program (ptrace)";
    ASSERT_TRUE(result.reached) << c.name;
    if (c.change == Untouched) {
      EXPECT_EQ(result.program.status, 0) << c.name;
      EXPECT_TRUE(directory.read("XOLT-PC.NEW") == conversionOf(sampleSource()).target) << c.name;
      continue;
    }
    EXPECT_EQ(result.program.status, 255) << c.name;
    EXPECT_EQ(result.program.output, reportLine("Permission denied", CreatingTarget)) << c.name;
    if (c.change == Locked) {
      EXPECT_FALSE(directory.exists("XOLT-PC.NEW")) << c.name << ": the new file was left";
    } else {
      EXPECT_EQ(directory.read("XOLT-PC.NEW"), OldTarget) << c.name;
      EXPECT_TRUE(directory.exists("MOVED")) << c.name;
    }
  }
}

// A read lease on XOLT-PC.NEW, as a file server takes for its clients'
// caches: its holder is told to let go and does so a moment later; the run
// waits for that, as any plain open does, and converts.
TEST(TargetLock, ReadLeaseIsWaitedFor) {
  TempDirectory directory;
  directory.write("SAMPLE.DEF", sampleSource());
  directory.write("XOLT-PC.NEW", OldTarget);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    static volatile sig_atomic_t told = 0;
    struct sigaction notice = {};
    notice.sa_handler = [](int) { told = 1; };
    ::sigaction(SIGIO, &notice, nullptr);
    const int fd = ::open(directory.pathOf("XOLT-PC.NEW").c_str(), O_RDONLY);
    const char taken = ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
    (void)::write(ready[1], &taken, 1);
    for (int waited = 0; !told && waited < 300; ++waited) ::usleep(10000);
    ::usleep(200000);
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::_exit(told ? 0 : 1);
  }
  ::close(ready[1]);
  char taken = 'n';
  (void)::read(ready[0], &taken, 1);
  ::close(ready[0]);
  if (taken != 'y') {
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    GTEST_SKIP() << "this host gives no leases";
  }
  const ProgramResult result =
      finishProgramWithin(startProgram(directory.path(), {"sample.def"}), 30);
  int holderStatus = 0;
  ::waitpid(holder, &holderStatus, 0);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(directory.read("XOLT-PC.NEW") == conversionOf(sampleSource()).target);
  EXPECT_TRUE(WIFEXITED(holderStatus) && WEXITSTATUS(holderStatus) == 0)
      << "the lease holder was never told to let go";
}

// Two runs in one directory, a large and a small source, the small one
// started at points spread over the large one's run. Whatever the timing,
// the file is one whole conversion, that of a run that said "Saved"; a run
// that met the other's lock says "Permission denied" and changed nothing.
TEST(TargetLock, RunsStartedTogetherNeverMixTheirBytes) {
  const std::string big = bigSource();
  const std::string bigTarget = conversionOf(big).target;
  const std::string smallTarget = conversionOf(sampleSource()).target;
  TempDirectory directory;
  directory.write("BIG.DEF", big);
  directory.write("SMALL.DEF", sampleSource());

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(runProgram(directory.path(), {"big.def"}).status, 0);
  const auto bigRun = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);

  const int pairs = Sanitized ? 12 : 40;
  int conflicts = 0;
  for (int pair = 0; pair < pairs; ++pair) {
    const std::string label = "pair " + std::to_string(pair);
    int barrier[2];
    ASSERT_EQ(::pipe(barrier), 0);
    // Both wait at the barrier; the small one then sleeps its share.
    const auto atBarrier = [&](long delay) {
      return [&barrier, delay] {
        ::close(barrier[1]);
        char byte;
        (void)::read(barrier[0], &byte, 1);
        ::close(barrier[0]);
        if (delay > 0) ::usleep(static_cast<useconds_t>(delay));
      };
    };
    const long delay = bigRun.count() * (pair % 10) / 10;
    const RunningProgram large = startProgram(directory.path(), {"big.def"}, atBarrier(0));
    const RunningProgram small = startProgram(directory.path(), {"small.def"}, atBarrier(delay));
    ::close(barrier[0]);
    ::close(barrier[1]);
    const ProgramResult largeResult = finishProgramWithin(large, 60);
    const ProgramResult smallResult = finishProgramWithin(small, 60);

    const std::string target = directory.read("XOLT-PC.NEW");
    const std::string refusal = reportLine("Permission denied", CreatingTarget);
    for (const ProgramResult* result : {&largeResult, &smallResult}) {
      EXPECT_TRUE((result->status == 0 && result->output == Saved) ||
                  (result->status == 255 && result->output == refusal))
          << label << ": status " << result->status << ", " << result->output;
    }
    if (largeResult.status != 0 || smallResult.status != 0) ++conflicts;
    EXPECT_TRUE(largeResult.status == 0 || smallResult.status == 0)
        << label << ": neither converted";
    if (largeResult.status != 0) {
      EXPECT_TRUE(target == smallTarget) << label << ": not the small conversion";
    }
    if (smallResult.status != 0) {
      EXPECT_TRUE(target == bigTarget) << label << ": not the large conversion";
    }
    EXPECT_TRUE(target == bigTarget || target == smallTarget)
        << label << ": a target of " << target.size() << " bytes that is neither conversion";
  }
  std::cout << conflicts << " of " << pairs << " pairs met the other run's lock\n";
}

// However the source's own file is reached again as XOLT-PC.NEW, the run
// stops before cutting it, and every name keeps its bytes.
TEST(SourceAsTarget, IsNeverCut) {
  struct Case {
    const char* name;
    std::function<void(const TempDirectory&)> make;
    std::vector<std::string> arguments;
    std::vector<std::string> names;
  };
  const auto write = [](const char* name) {
    return [name](const TempDirectory& d) { d.write(name, sampleSource()); };
  };
  const Case cases[] = {
      {"a symbolic link",
       [](const TempDirectory& d) {
         d.write("SRC.DEF", sampleSource());
         ASSERT_EQ(::symlink("SRC.DEF", d.pathOf("XOLT-PC.NEW").c_str()), 0);
       },
       {"src.def"},
       {"SRC.DEF", "XOLT-PC.NEW"}},
      {"a hard link",
       [](const TempDirectory& d) {
         d.write("SRC.DEF", sampleSource());
         ASSERT_EQ(::link(d.pathOf("SRC.DEF").c_str(), d.pathOf("XOLT-PC.NEW").c_str()), 0);
       },
       {"src.def"},
       {"SRC.DEF", "XOLT-PC.NEW"}},
      {"a link into a directory",
       [](const TempDirectory& d) {
         ASSERT_EQ(::mkdir(d.pathOf("sub").c_str(), 0755), 0);
         d.write("sub/src.def", sampleSource());
         ASSERT_EQ(::symlink("sub/src.def", d.pathOf("XOLT-PC.NEW").c_str()), 0);
       },
       {"SUB\\SRC.DEF"},
       {"sub/src.def"}},
      {"the target's own name", write("XOLT-PC.NEW"), {"xolt-pc.new"}, {"XOLT-PC.NEW"}},
      {"the target's name in lower case", write("xolt-pc.new"), {"XOLT-PC.NEW"}, {"xolt-pc.new"}},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    c.make(directory);
    const ProgramResult result = runProgram(directory.path(), c.arguments);
    EXPECT_EQ(result.status, 255) << c.name;
    EXPECT_EQ(result.output, reportLine("Permission denied", CreatingTarget)) << c.name;
    for (const std::string& name : c.names)
      EXPECT_TRUE(directory.read(name) == sampleSource()) << c.name << ": " << name << " changed";
  }
}

// With a standard descriptor closed (as some schedulers start programs), no
// file of the run takes its number: the target holds only its own bytes,
// also when the run fails while writing and reports it.
TEST(StandardDescriptors, ClosedOnesTakeNoFileOfTheRun) {
  const std::string& overflowing = failsWhileWritingSource();
  const RunResult failing = conversionOf(overflowing);
  ASSERT_EQ(failing.status, 255);
  const RunResult converting = conversionOf(sampleSource());

  const std::vector<std::vector<int>> closings = {{1}, {0, 1}, {0, 1, 2}, {2}};
  for (const std::vector<int>& closed : closings) {
    struct Subject {
      const char* name;
      std::string source;
      const RunResult& expected;
    };
    const Subject subjects[] = {{"converting", sampleSource(), converting},
                                {"failing while writing", overflowing, failing}};
    for (const Subject& subject : subjects) {
      std::string label = std::string(subject.name) + ", closed:";
      for (const int fd : closed) label += " " + std::to_string(fd);
      TempDirectory directory;
      directory.write("SOURCE.DEF", subject.source);
      directory.write("XOLT-PC.NEW", OldTarget);
      const RunningProgram program = startProgram(directory.path(), {"source.def"}, [&closed] {
        for (const int fd : closed) ::close(fd);
      });
      const ProgramResult result = finishProgramWithin(program, 30);
      EXPECT_EQ(result.status, subject.expected.status) << label;
      EXPECT_TRUE(directory.read("XOLT-PC.NEW") == subject.expected.target)
          << label << ": the target holds " << directory.read("XOLT-PC.NEW").size()
          << " bytes, expected " << subject.expected.target.size();
      EXPECT_TRUE(directory.read("SOURCE.DEF") == subject.source)
          << label << ": the source changed";
    }
  }
}

// Another program changes the target while the run writes it, without any
// lock: held at its sync, the run then finds the name leading elsewhere or
// the file holding other bytes, and says so at the close instead of
// "Saved". Untouched, it converts.
TEST(TargetAtTheEnd, NameMustStillLeadToTheFileWritten) {
  struct Case {
    const char* name;
    void (*change)(const TempDirectory& d);
    bool saved;
  };
  const Case cases[] = {
      {"untouched", [](const TempDirectory&) {}, true},
      {"another file renamed over it",
       [](const TempDirectory& d) {
         d.write("OTHER", OldTarget);
         ASSERT_EQ(::rename(d.pathOf("OTHER").c_str(), d.pathOf("XOLT-PC.NEW").c_str()), 0);
       },
       false},
      {"deleted", [](const TempDirectory& d) { ::unlink(d.pathOf("XOLT-PC.NEW").c_str()); }, false},
      {"cut by another program",
       [](const TempDirectory& d) {
         ASSERT_EQ(::truncate(d.pathOf("XOLT-PC.NEW").c_str(), 10), 0);
       },
       false},
      {"added to by another program",
       [](const TempDirectory& d) {
         const int fd = ::open(d.pathOf("XOLT-PC.NEW").c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(::write(fd, "more", 4), 4);
         ::close(fd);
       },
       false},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    directory.write("SAMPLE.DEF", sampleSource());
    directory.write("XOLT-PC.NEW", OldTarget);
    const StoppedResult result =
        runStoppedAt(directory.path(), {"sample.def"}, SYS_fsync, [&] { c.change(directory); });
    if (!result.traced) GTEST_SKIP() << "this host does not let a test hold a program (ptrace)";
    ASSERT_TRUE(result.reached) << c.name;
    if (c.saved) {
      EXPECT_EQ(result.program.status, 0) << c.name;
      EXPECT_EQ(result.program.output, Saved) << c.name;
    } else {
      EXPECT_EQ(result.program.status, 255) << c.name;
      EXPECT_EQ(result.program.output, reportLine("Path/File access error", ClosingTarget))
          << c.name;
    }
  }
}

// Standard output (or error) opened on XOLT-PC.NEW itself, as `defmorph
// F.DEF > XOLT-PC.NEW` does: the file holds exactly the conversion, or what
// a failing run wrote, or its old bytes when the run fails before the
// target; the run's own line goes to the other standard descriptor, or
// nowhere when both are the target.
TEST(StandardOutputIsTheTarget, HoldsOnlyTheConversion) {
  const std::string& overflowing = failsWhileWritingSource();
  const RunResult failing = conversionOf(overflowing);
  ASSERT_EQ(failing.status, 255);
  const RunResult converting = conversionOf(sampleSource());
  // Fails before the target is opened: the old bytes stay.
  RunResult missing;
  missing.status = 255;
  missing.target = OldTarget;
  missing.report = reportLine("File not found", OpeningSource);

  enum Redirect { Truncating, Appending, BothToTarget, ThroughProcLink };
  struct Case {
    const char* name;
    Redirect redirect;
    const std::string& source;
    const RunResult& expected;
    const char* existing = "XOLT-PC.NEW";  // the spelling of the target there
  };
  const Case cases[] = {
      {"> XOLT-PC.NEW", Truncating, sampleSource(), converting},
      {">> XOLT-PC.NEW", Appending, sampleSource(), converting},
      {"> XOLT-PC.NEW 2>&1", BothToTarget, sampleSource(), converting},
      {"XOLT-PC.NEW a link to /proc/self/fd/1, > OUT", ThroughProcLink, sampleSource(), converting},
      {"> XOLT-PC.NEW, failing while writing", Truncating, overflowing, failing},
      {"> XOLT-PC.NEW 2>&1, failing while writing", BothToTarget, overflowing, failing},
      {">> XOLT-PC.NEW, the source missing", Appending, sampleSource(), missing},
      {">> xolt-pc.new", Appending, sampleSource(), converting, "xolt-pc.new"},
      {">> xolt-pc.new, the source missing", Appending, sampleSource(), missing, "xolt-pc.new"},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    if (&c.expected != &missing) directory.write("SOURCE.DEF", c.source);
    directory.write(c.existing, OldTarget);
    const char* written = c.existing;
    if (c.redirect == ThroughProcLink) {
      ::unlink(directory.pathOf("XOLT-PC.NEW").c_str());
      ASSERT_EQ(::symlink("/proc/self/fd/1", directory.pathOf("XOLT-PC.NEW").c_str()), 0);
      written = "OUT";
    }
    const RunningProgram program = startProgram(directory.path(), {"source.def"}, [&] {
      // Standard error is the captured pipe; standard output the file.
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      const int flags = O_WRONLY | O_CREAT | (c.redirect == Appending ? O_APPEND : O_TRUNC);
      const int fd = ::open(written, flags, 0644);
      ::dup2(fd, STDOUT_FILENO);
      if (c.redirect == BothToTarget) ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    });
    const ProgramResult result = finishProgramWithin(program, 30);
    EXPECT_EQ(result.status, c.expected.status) << c.name;
    EXPECT_TRUE(directory.read(written) == c.expected.target)
        << c.name << ": the target holds " << directory.read(written).size() << " bytes, expected "
        << c.expected.target.size();
    if (c.redirect == BothToTarget)
      EXPECT_EQ(result.output, "") << c.name;
    else if (c.expected.status == 0)
      EXPECT_EQ(result.output, Saved) << c.name;
    else
      EXPECT_EQ(result.output, c.expected.report) << c.name;
  }
}

// XOLT-PC.NEW a link to /dev/stdout, that is the kernel's /proc/self/fd/1:
// it leads to standard output itself, a pipe or a file deleted since it
// was opened, and the conversion goes there; the run's own line goes to
// standard error.
TEST(StandardOutputIsTheTarget, ReachedThroughTheKernelsLink) {
  const std::string converted = conversionOf(sampleSource()).target;
  for (const bool deletedFile : {false, true}) {
    const char* label = deletedFile ? "a deleted file" : "a pipe";
    TempDirectory directory;
    directory.write("SOURCE.DEF", sampleSource());
    ASSERT_EQ(::symlink("/dev/stdout", directory.pathOf("XOLT-PC.NEW").c_str()), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int log = ::open(directory.pathOf("log").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(log, 0);
    ASSERT_EQ(::unlink(directory.pathOf("log").c_str()), 0);
    const int output = deletedFile ? log : ends[1];
    const RunningProgram program = startProgram(directory.path(), {"source.def"}, [output] {
      // Standard error is the captured pipe; standard output the target.
      ::dup2(STDOUT_FILENO, STDERR_FILENO);
      ::dup2(output, STDOUT_FILENO);
    });
    ::close(ends[1]);
    const ProgramResult result = finishProgramWithin(program, 30);
    std::string received;
    char block[4096];
    if (deletedFile) {
      for (ssize_t got;
           (got = ::pread(log, block, sizeof block, static_cast<off_t>(received.size()))) > 0;)
        received.append(block, static_cast<std::size_t>(got));
    } else {
      for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;)
        received.append(block, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    ::close(log);
    EXPECT_EQ(result.status, 0) << label << ": " << result.output;
    EXPECT_EQ(result.output, Saved) << label;
    EXPECT_TRUE(received == converted) << label << ": " << received.size() << " bytes";
    EXPECT_FALSE(directory.exists("log (deleted)")) << label;
  }
}

// A source that is the run's own output (its pipe) or a terminal would be
// read for ever: refused at the open, at once. /dev/null stays a source.
TEST(SourceThatNeverEnds, IsRefusedAtTheOpen) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminalName = ::ptsname(terminal);
  struct Case {
    const char* name;
    std::string source;
    bool errorApart;  // standard error a pipe of its own, whose only writer is the run
  };
  const Case cases[] = {
      {"its own standard output", "/dev/stdout", false},
      {"its own standard error, a pipe of its own", "/dev/stderr", true},
      {"a terminal", terminalName, false},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    directory.write("XOLT-PC.NEW", OldTarget);
    const RunningProgram program = startProgram(directory.path(), {c.source}, [&c] {
      int ends[2];
      if (!c.errorApart || ::pipe(ends) != 0) return;
      ::dup2(ends[1], STDERR_FILENO);
      ::close(ends[0]);
      ::close(ends[1]);
    });
    const ProgramResult result = finishProgramWithin(program, 10);
    EXPECT_EQ(result.status, 255) << c.name << ": " << result.output;
    EXPECT_EQ(result.output, reportLine("Path/File access error", OpeningSource)) << c.name;
    EXPECT_EQ(directory.read("XOLT-PC.NEW"), OldTarget) << c.name;
  }
  ::close(terminal);

  TempDirectory directory;
  const ProgramResult empty = runProgram(directory.path(), {"/dev/null"});
  EXPECT_EQ(empty.status, 255);
  EXPECT_NE(empty.output.find("Input past end of file"), std::string::npos) << empty.output;
}

}  // namespace
}  // namespace defmorph
