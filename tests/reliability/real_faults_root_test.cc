// The program against real refusals of the host: a medium that fills up, a
// file size limit, a read-only file system, a directory without room, a
// missing directory, a directory for a source, a read-only target and no
// descriptor left. The source is never changed, and a target that exists
// before a failure ahead of its creation keeps its bytes.
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/limited_program.h"
#include "support/needs_root.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

// A clean conversion in process, for the bytes and hand-overs to compare with.
struct Conversion {
  std::string source;
  std::string target;
  std::vector<HandOver> writes;
};

Conversion convert(std::string source) {
  Conversion c;
  c.source = std::move(source);
  FaultyFiles files;
  RunSetup setup;
  setup.source = c.source;
  c.target = runConversion(setup, files).target;
  c.writes = handOvers(c.target, files.writeSizes());
  return c;
}

const Conversion& sample() {
  static const Conversion c = convert(sampleSource());
  return c;
}

const Conversion& large() {
  static const Conversion c = convert(largeSource());
  return c;
}

// The place of the hand-over that the host stops storing in at `stored`.
ReportPlace placeOfFullness(const Conversion& c, std::size_t stored) {
  for (const HandOver& write : c.writes)
    if (write.end > stored) return write.place;
  return {0, "none"};
}

// A tmpfs at `path` for the life of the object, so that a failing test
// still leaves nothing mounted.
class ScratchMount {
 public:
  ScratchMount(std::string path, const std::string& options) : path_(std::move(path)) {
    ::mkdir(path_.c_str(), 0755);
    if (::mount("defmorph-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
        0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~ScratchMount() {
    if (mounted_ && ::umount(path_.c_str()) != 0) ::umount2(path_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  bool remountReadOnly() {
    return ::mount("defmorph-test", path_.c_str(), "tmpfs",
                   MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

#define MOUNT_OR_SKIP(mount) \
  if (!(mount).mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << (mount).error()

// One failed run: its status, its one report line, the source as it was
// and the target as given (nullopt: there must be none).
void expectFailure(const ProgramResult& result, std::string_view text, const ReportPlace& place,
                   const std::string& sourcePath, std::string_view source,
                   const std::string& targetPath, const std::optional<std::string>& target,
                   const std::string& label) {
  EXPECT_EQ(result.status, 255) << label;
  EXPECT_EQ(result.output, reportLine(text, place)) << label;
  EXPECT_TRUE(readFile(sourcePath) == source) << label << ": the source was changed";
  struct stat info;
  const bool exists = ::stat(targetPath.c_str(), &info) == 0;
  EXPECT_EQ(exists, target.has_value()) << label;
  if (target) {
    const std::string stored = readFile(targetPath);
    EXPECT_TRUE(stored == *target)
        << label << ": target of " << stored.size() << " bytes, expected " << target->size();
  }
}

// The medium fills at every page of a large target; the file keeps every
// byte the medium took, which is where a full conversion's bytes stop.
TEST(RealFaults, DiskFillsDuringTheWrite) {
  SKIP_UNLESS_ROOT("to mount file systems");
  const Conversion& c = large();
  for (std::size_t capacity = 4096; capacity < c.target.size();
       capacity += 4096 * (Sanitized ? 4 : 1)) {
    TempDirectory directory;
    directory.write("SOURCE.DEF", c.source);
    ScratchMount disk(directory.pathOf("DISK"), "size=" + std::to_string(capacity));
    MOUNT_OR_SKIP(disk);
    const std::string label = "capacity " + std::to_string(capacity);
    const ProgramResult result = runProgram(directory.pathOf("DISK"), {"..\\source.def"});
    expectFailure(result, "Disk full", placeOfFullness(c, capacity), directory.pathOf("SOURCE.DEF"),
                  c.source, directory.pathOf("DISK/XOLT-PC.NEW"), c.target.substr(0, capacity),
                  label);
  }
}

// A file size limit: writes fall short at any byte, not only at a page.
TEST(RealFaults, FileSizeLimitDuringTheWrite) {
  for (const Conversion* c : {&sample(), &large()}) {
    const std::size_t size = c->target.size();
    for (const std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{511},
                                    std::size_t{512}, std::size_t{1000}, size / 2, size - 1}) {
      TempDirectory directory;
      directory.write("SOURCE.DEF", c->source);
      directory.write("XOLT-PC.NEW", std::string(size + 100, 'o'));
      const std::string label = "limit " + std::to_string(limit);
      const ProgramResult result =
          runLimitedProgram(directory.path(), {"source.def"}, {RLIMIT_FSIZE, limit});
      expectFailure(result, "Disk full", placeOfFullness(*c, limit), directory.pathOf("SOURCE.DEF"),
                    c->source, directory.pathOf("XOLT-PC.NEW"), c->target.substr(0, limit), label);
    }
  }
}

TEST(RealFaults, ReadOnlyFileSystem) {
  SKIP_UNLESS_ROOT("to mount file systems");
  for (const bool targetExists : {false, true}) {
    TempDirectory directory;
    ScratchMount disk(directory.pathOf("DISK"), "size=64k");
    MOUNT_OR_SKIP(disk);
    const std::string source = directory.pathOf("DISK/SOURCE.DEF");
    const std::string target = directory.pathOf("DISK/XOLT-PC.NEW");
    directory.write("DISK/SOURCE.DEF", sample().source);
    if (targetExists) directory.write("DISK/XOLT-PC.NEW", OldTarget);
    ASSERT_TRUE(disk.remountReadOnly()) << std::strerror(errno);
    const ProgramResult result = runProgram(directory.pathOf("DISK"), {"source.def"});
    expectFailure(result, "Permission denied", CreatingTarget, source, sample().source, target,
                  targetExists ? std::optional(OldTarget) : std::nullopt,
                  targetExists ? "existing target" : "new target");
  }
}

// A directory whose file system has no inode left has no room for a new
// entry.
TEST(RealFaults, NoRoomForANewEntry) {
  SKIP_UNLESS_ROOT("to mount file systems");
  TempDirectory directory;
  ScratchMount disk(directory.pathOf("DISK"), "size=64k,nr_inodes=2");
  MOUNT_OR_SKIP(disk);
  directory.write("DISK/SOURCE.DEF", sample().source);
  const ProgramResult result = runProgram(directory.pathOf("DISK"), {"source.def"});
  expectFailure(result, "Too many files", CreatingTarget, directory.pathOf("DISK/SOURCE.DEF"),
                sample().source, directory.pathOf("DISK/XOLT-PC.NEW"), std::nullopt,
                "full directory");
}

TEST(RealFaults, RefusedBeforeTheTargetIsCreated) {
  struct Case {
    const char* name;
    std::string argument;
    const char* text;
    ReportPlace place;
    // The file that must keep its bytes: the old target, or a file inside
    // a directory of the target's name.
    std::string kept = "XOLT-PC.NEW";
  };
  const Case cases[] = {
      {"missing directory", "NODIR\\SOURCE.DEF", "Path not found", OpeningSource},
      {"missing directory, slash", "nodir/source.def", "Path not found", OpeningSource},
      {"directory as source", "SUBDIR", "Path/File access error", OpeningSource},
      {"read-only target", "SOURCE.DEF", "Path/File access error", CreatingTarget},
      {"read-only target in lower case", "SOURCE.DEF", "Path/File access error", CreatingTarget,
       "xolt-pc.new"},
      {"directory as target", "SOURCE.DEF", "Path/File access error", CreatingTarget,
       "XOLT-PC.NEW/KEPT"},
  };
  for (const Case& c : cases) {
    TempDirectory directory;
    directory.write("SOURCE.DEF", sample().source);
    ::mkdir(directory.pathOf("SUBDIR").c_str(), 0755);
    if (c.kept.find('/') != std::string::npos)
      ::mkdir(directory.pathOf(c.kept.substr(0, c.kept.find('/'))).c_str(), 0755);
    directory.write(c.kept, OldTarget);
    // Read-only even to root, who could open it for writing all the same.
    ::chmod(directory.pathOf(c.kept).c_str(), 0444);
    const ProgramResult result = runProgram(directory.path(), {c.argument});
    expectFailure(result, c.text, c.place, directory.pathOf("SOURCE.DEF"), sample().source,
                  directory.pathOf(c.kept), OldTarget, c.name);
  }
}

TEST(RealFaults, NoDescriptorLeft) {
  if (Sanitized)
    GTEST_SKIP() << "the sanitizer runtime opens a pipe of its own to check object types, "
                    "so without a free descriptor it fails before the program does; this "
                    "case runs in the normal build";
  TempDirectory directory;
  directory.write("SOURCE.DEF", sample().source);
  directory.write("XOLT-PC.NEW", OldTarget);
  ProgramResult result;
  try {
    // Standard input, output and error take the three descriptors allowed.
    result = runLimitedProgram(directory.path(), {"source.def"},
                               {RLIMIT_NOFILE, 3, LimitFrom::ProgramStart});
  } catch (const LimitUnavailable& refused) {
    GTEST_SKIP() << "cannot lower the descriptor limit of the started program: " << refused.what();
  }
  expectFailure(result, "Too many files", OpeningSource, directory.pathOf("SOURCE.DEF"),
                sample().source, directory.pathOf("XOLT-PC.NEW"), OldTarget, "descriptor limit");
}

}  // namespace
}  // namespace defmorph
