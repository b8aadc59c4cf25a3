// Links met on the way to the target, as root, against another user: one
// who swaps the runner's own link with theirs while runs go on, and links
// planted at each level a run's target name leads through.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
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
constexpr uid_t Nobody = 65534;

// A process of another user that, until it is killed, swaps the entries
// `a` and `b` back and forth, each time in one step.
class Swapper {
 public:
  Swapper(const std::string& a, const std::string& b) {
    pid_ = ::fork();
    if (pid_ != 0) return;
    if (::setresgid(Nobody, Nobody, Nobody) != 0 || ::setresuid(Nobody, Nobody, Nobody) != 0)
      ::_exit(1);
    for (;;) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  }
  ~Swapper() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;

 private:
  pid_t pid_;
};

// A base the other user may search, with a root-only directory in it.
struct Base {
  TempDirectory directory;
  Base() {
    ::chmod(directory.path().c_str(), 0755);
    ::mkdir(directory.pathOf("secret").c_str(), 0700);
    directory.write("secret/ROOT.ONLY", Secret);
  }
  std::string path(const char* name) const { return directory.pathOf(name); }
  // A directory of the base, owned by `owner`, with `mode`.
  std::string makeDirectory(const char* name, mode_t mode, uid_t owner = 0) const {
    const std::string path = directory.pathOf(name);
    ::mkdir(path.c_str(), mode);
    ::chown(path.c_str(), owner, owner);
    ::chmod(path.c_str(), mode);
    return path;
  }
  static void link(const std::string& text, const std::string& at, uid_t owner) {
    ASSERT_EQ(::symlink(text.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(::lchown(at.c_str(), owner, owner), 0) << at;
  }
  // The entries of the root-only directory besides the one it starts with.
  std::vector<std::string> secretWrites() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path("secret"))) {
      const std::string name = entry.path().filename().string();
      if (name != "ROOT.ONLY" || readFile(entry.path().string()) != Secret) found.push_back(name);
    }
    return found;
  }
};

// Swapped during the runs, the runner's own link and another user's link
// to a root-only place; a run writes through the runner's link or refuses,
// never writes into the root-only directory, and leaves no file there.
// Nor does it say "Saved" when the name led elsewhere by its end.
TEST(LinkRace, SwappedLinkIsNeverFollowedOnTheOtherUsersBehalf) {
  SKIP_UNLESS_ROOT("to run against another user");
  RunSetup setup;
  setup.source = sampleSource();
  const std::string converted = runConversion(setup).target;
  struct Case {
    const char* name;
    const char* runnersText;  // relative to the base
    const char* attackersText;
  };
  const Case cases[] = {
      {"dangling links", "out/NEW", "secret/NEW"},
      {"links to existing files", "out/OLD", "secret/ROOT.ONLY"},
  };
  constexpr int Runs = 300;
  for (const Case& c : cases) {
    Base base;
    const std::string shared = base.makeDirectory("shared", 0777);
    base.makeDirectory("out", 0755);
    base.directory.write("shared/SOURCE.DEF", sampleSource());
    const std::string target = shared + "/XOLT-PC.NEW";
    const std::string swap = shared + "/SWAP";
    Base::link(base.path(c.runnersText), target, 0);
    Base::link(base.path(c.attackersText), swap, Nobody);

    int saved = 0, refused = 0;
    {
      const Swapper attacker(target, swap);
      for (int run = 0; run < Runs; ++run) {
        const std::string out = base.path(c.runnersText);
        base.directory.write("out/OLD", "old");
        ::unlink(base.path("out/NEW").c_str());
        const ProgramResult result = runProgram(shared, {"source.def"});
        if (result.status == 0 && readFile(out) == converted) {
          ++saved;
        } else {
          // Refused at the open, or at the close when the name had been
          // swapped away from the file written in the meantime.
          ASSERT_TRUE(result.output == reportLine("Path/File access error", CreatingTarget) ||
                      result.output == reportLine("Path/File access error", ClosingTarget))
              << c.name << ", run " << run << ": " << result.output;
          ++refused;
        }
        ASSERT_EQ(base.secretWrites(), std::vector<std::string>{}) << c.name << ", run " << run;
      }
    }
    EXPECT_EQ(saved + refused, Runs) << c.name;
    std::printf("%s: %d saved, %d refused\n", c.name, saved, refused);
  }
}

// In a directory others may write, a directory of the runner's holding the
// runner's link, swapped 300 runs long with a directory of another user's
// holding a link of the same name to a root-only place: the directory met
// is judged as it is, so the other user's vouches for nothing in it.
TEST(LinkRace, SwappedDirectoryIsJudgedAsItIs) {
  SKIP_UNLESS_ROOT("to run against another user");
  RunSetup setup;
  setup.source = sampleSource();
  const std::string converted = runConversion(setup).target;
  Base base;
  const std::string shared = base.makeDirectory("shared", 0777);
  base.makeDirectory("out", 0755);
  base.directory.write("shared/SOURCE.DEF", sampleSource());
  const std::string runners = base.makeDirectory("shared/sub", 0755);
  const std::string attackers = base.makeDirectory("shared/theirs", 0755, Nobody);
  Base::link(base.path("out/NEW"), runners + "/NEW", 0);
  Base::link(base.path("secret/ROOT.ONLY"), attackers + "/NEW", Nobody);
  Base::link("sub/NEW", shared + "/XOLT-PC.NEW", 0);

  constexpr int Runs = 300;
  int saved = 0, refused = 0;
  {
    const Swapper attacker(runners, attackers);
    for (int run = 0; run < Runs; ++run) {
      ::unlink(base.path("out/NEW").c_str());
      const ProgramResult result = runProgram(shared, {"source.def"});
      if (result.status == 0 && readFile(base.path("out/NEW")) == converted) {
        ++saved;
      } else {
        ASSERT_TRUE(result.output == reportLine("Path/File access error", CreatingTarget) ||
                    result.output == reportLine("Path/File access error", ClosingTarget))
            << "run " << run << ": " << result.output;
        ++refused;
      }
      ASSERT_EQ(base.secretWrites(), std::vector<std::string>{}) << "run " << run;
    }
  }
  EXPECT_EQ(saved + refused, Runs);
  std::printf("a swapped directory: %d saved, %d refused\n", saved, refused);
}

// Every link on the way is held to the rule, not only the target's own.
TEST(LinkRace, LinksAtEveryLevelAreHeldToTheRule) {
  SKIP_UNLESS_ROOT("to run against another user");
  RunSetup setup;
  setup.source = sampleSource();
  const std::string converted = runConversion(setup).target;
  enum Shape {
    Planted,          // a link in the shared directory
    DirectoryLinked,  // a directory there replaced by a link
    TheirDirectory,   // a directory there of the planter's own, holding their link
  };
  struct Case {
    const char* name;
    mode_t sharedMode;
    uid_t sharedOwner;
    uid_t plantedOwner;
    Shape shape;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link where the runner's leads", 0777, 0, Nobody, Planted, false},
      {"another user's link in a sticky directory", 01777, 0, Nobody, Planted, false},
      {"another user's link in a group-writable directory", 0770, 0, Nobody, Planted, false},
      {"the runner's own link in another user's shared directory", 0777, Nobody, 0, Planted, true},
      {"another user's link where only the owner may write", 0755, 0, Nobody, Planted, true},
      {"another user's link in a directory of theirs", 0755, Nobody, Nobody, Planted, false},
      {"a directory on the way replaced by another user's link", 0777, 0, Nobody, DirectoryLinked,
       false},
      {"a directory on the way replaced by the runner's link", 0777, Nobody, 0, DirectoryLinked,
       true},
      {"another user's directory in a sticky one, with their link", 01777, 0, Nobody,
       TheirDirectory, false},
      {"another user's directory in a sticky one, with the runner's link", 01777, 0, 0,
       TheirDirectory, true},
  };
  for (const Case& c : cases) {
    Base base;
    base.makeDirectory("home", 0755);
    base.directory.write("home/SOURCE.DEF", sampleSource());
    const std::string shared = base.makeDirectory("shared", 0755, c.sharedOwner);
    std::string through;
    switch (c.shape) {
      case Planted:
        Base::link(base.path("secret/ROOT.ONLY"), shared + "/PLANTED", c.plantedOwner);
        through = shared + "/PLANTED";
        break;
      case DirectoryLinked:
        Base::link(base.path("secret"), shared + "/dir", c.plantedOwner);
        through = shared + "/dir/NEW";
        break;
      case TheirDirectory:
        base.makeDirectory("shared/sub", 0755, Nobody);
        Base::link("../../secret/ROOT.ONLY", shared + "/sub/NEW", c.plantedOwner);
        through = shared + "/sub/NEW";
        break;
    }
    ::chmod(shared.c_str(), c.sharedMode);
    Base::link(through, base.path("home/XOLT-PC.NEW"), 0);

    const ProgramResult result = runProgram(base.path("home"), {"source.def"});
    const std::string reached =
        base.path(c.shape == DirectoryLinked ? "secret/NEW" : "secret/ROOT.ONLY");
    if (c.followed) {
      EXPECT_EQ(result.status, 0) << c.name << ": " << result.output;
      EXPECT_TRUE(readFile(reached) == converted) << c.name;
    } else {
      EXPECT_EQ(result.status, 255) << c.name;
      EXPECT_EQ(result.output, reportLine("Path/File access error", CreatingTarget)) << c.name;
      EXPECT_EQ(base.secretWrites(), std::vector<std::string>{}) << c.name;
    }
  }
}

}  // namespace
}  // namespace defmorph
