// A file system whose device fails when the page cache is written back: an
// ext4 image on a loop device, the image a sparse file on a tmpfs too small
// to hold what it claims. Every write of the run succeeds; only the sync
// before the close can learn that the bytes never reached the medium. And
// one that meets an error right before the sync and turns itself read-only.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/needs_root.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/source_builder.h"
#include "support/stopped_program.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

// The output of a shell command, or nullopt when it fails.
std::optional<std::string> commandOutput(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char block[256];
  while (std::fgets(block, sizeof block, pipe) != nullptr) output += block;
  if (::pclose(pipe) != 0) return std::nullopt;
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// An image of `imageBytes` on a tmpfs of `mediumBytes`, formatted and
// mounted at `mountPoint`; everything undone, in reverse, by the destructor.
class ThinImage {
 public:
  ThinImage(const TempDirectory& base, std::size_t mediumBytes, std::size_t imageBytes,
            const char* options = nullptr)
      : medium_(base.pathOf("medium")), mountPoint_(base.pathOf("disk")) {
    ::mkdir(medium_.c_str(), 0700);
    ::mkdir(mountPoint_.c_str(), 0755);
    if (::mount("defmorph-test", medium_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                ("size=" + std::to_string(mediumBytes)).c_str()) != 0) {
      error_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    mediumMounted_ = true;
    const std::string image = medium_ + "/image";
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT, 0600);
    const bool sized = fd >= 0 && ::ftruncate(fd, static_cast<off_t>(imageBytes)) == 0;
    if (fd >= 0) ::close(fd);
    if (!sized) {
      error_ = "cannot make the image file";
      return;
    }
    if (!commandOutput("mkfs.ext4 -q -F -O ^has_journal -E nodiscard " + image)) {
      error_ = "mkfs.ext4 failed (is e2fsprogs installed?)";
      return;
    }
    const auto device = commandOutput("losetup -f --show " + image);
    if (!device || device->empty()) {
      error_ = "no loop device (losetup -f failed)";
      return;
    }
    device_ = *device;
    if (::mount(device_.c_str(), mountPoint_.c_str(), "ext4", 0, options) != 0) {
      error_ = std::string("cannot mount the image: ") + std::strerror(errno);
      return;
    }
    imageMounted_ = true;
  }
  ~ThinImage() {
    if (imageMounted_ && ::umount(mountPoint_.c_str()) != 0)
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
    if (!device_.empty()) (void)commandOutput("losetup -d " + device_);
    if (mediumMounted_ && ::umount(medium_.c_str()) != 0) ::umount2(medium_.c_str(), MNT_DETACH);
  }
  ThinImage(const ThinImage&) = delete;
  ThinImage& operator=(const ThinImage&) = delete;

  bool ready() const { return imageMounted_; }
  const std::string& error() const { return error_; }
  const std::string& mountPoint() const { return mountPoint_; }
  // The file system's own folder of settings and triggers.
  std::string settings() const { return "/sys/fs/ext4/" + device_.substr(device_.rfind('/') + 1); }

 private:
  std::string medium_, mountPoint_, device_, error_;
  bool mediumMounted_ = false, imageMounted_ = false;
};

TEST(WriteBack, FailureAtTheCloseIsNeverSaved) {
  SKIP_UNLESS_ROOT("to mount file systems and attach a loop device");
  SourceBuilder builder;
  builder.items[252] = "99";
  for (int entry = 1; entry <= 99; ++entry) builder.trailingList.push_back(std::string(30000, 'x'));
  const std::string source = builder.build();
  RunSetup setup;
  setup.source = source;
  const std::string converted = runConversion(setup).target;
  ASSERT_GT(converted.size(), 2'000'000u);

  struct Case {
    const char* name;
    std::size_t mediumBytes;  // what the image can really store
    bool saved;
  };
  constexpr std::size_t Image = 64 << 20;
  const Case cases[] = {
      {"a medium that holds the image", Image, true},
      {"a medium of one megabyte", 1 << 20, false},
  };
  for (const Case& c : cases) {
    TempDirectory base;
    base.write("SOURCE.DEF", source);
    ThinImage disk(base, c.mediumBytes, Image);
    if (!disk.ready()) GTEST_SKIP() << disk.error();
    const ProgramResult result = runProgram(disk.mountPoint(), {"..\\source.def"});
    EXPECT_TRUE(readFile(base.pathOf("SOURCE.DEF")) == source) << c.name << ": the source changed";
    if (c.saved) {
      EXPECT_EQ(result.status, 0) << c.name << ": " << result.output;
      EXPECT_TRUE(readFile(disk.mountPoint() + "/XOLT-PC.NEW") == converted) << c.name;
      continue;
    }
    // The loop device passes on the medium's own error: no space, or an
    // I/O error on kernels that report every failed write back as one.
    EXPECT_EQ(result.status, 255) << c.name;
    EXPECT_TRUE(result.output == reportLine("Disk full", ClosingTarget) ||
                result.output == reportLine("Device fault", ClosingTarget))
        << c.name << ": " << result.output;
  }
}

// An ext4 mounted errors=remount-ro meets an error (injected through its
// own trigger) after every write of the run, right before the sync: the
// sync answers "read-only file system" and has written nothing back.
TEST(WriteBack, FileSystemTurnedReadOnlyBeforeTheSyncIsNeverSaved) {
  SKIP_UNLESS_ROOT("to mount file systems and attach a loop device");
  TempDirectory base;
  base.write("SOURCE.DEF", sampleSource());
  ThinImage disk(base, 64 << 20, 64 << 20, "errors=remount-ro");
  if (!disk.ready()) GTEST_SKIP() << disk.error();
  const std::string trigger = disk.settings() + "/trigger_fs_error";
  if (::access(trigger.c_str(), W_OK) != 0) GTEST_SKIP() << "this kernel has no " << trigger;
  const StoppedResult result = runStoppedAt(disk.mountPoint(), {"..\\source.def"}, SYS_fsync, [&] {
    FILE* out = std::fopen(trigger.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("defmorph test\n", out);
    std::fclose(out);
  });
  if (!result.traced) GTEST_SKIP() << "this host does not let a test hold a program (ptrace)";
  ASSERT_TRUE(result.reached) << result.program.output;
  EXPECT_EQ(result.program.status, 255);
  EXPECT_EQ(result.program.output, reportLine("Device fault", ClosingTarget));
}

}  // namespace
}  // namespace defmorph
