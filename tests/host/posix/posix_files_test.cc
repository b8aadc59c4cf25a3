#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <string>

#include "host/host.h"
#include "support/scoped_system_call.h"
#include "support/temp_directory.h"

namespace defmorph::host {
namespace {

using testsupport::ScopedSystemCall;
using testsupport::TempDirectory;

TEST(PosixFiles, FileLengthOfAFileAndOfAPipe) {
  TempDirectory directory;
  directory.write("SOURCE.DEF", std::string(70'000, 's'));
  ASSERT_EQ(::mkfifo(directory.pathOf("PIPE.DEF").c_str(), 0600), 0);
  host::HostFiles& files = hostFiles();

  const int file = files.openForReading(directory.pathOf("SOURCE.DEF"));
  ASSERT_GE(file, 0);
  EXPECT_EQ(files.fileLength(file), 70'000);
  EXPECT_EQ(files.close(file), 0);

  // Opened for writing too, so that opening it for reading does not wait.
  const int writer = ::open(directory.pathOf("PIPE.DEF").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  const int pipe = files.openForReading(directory.pathOf("PIPE.DEF"));
  ASSERT_GE(pipe, 0);
  EXPECT_EQ(files.fileLength(pipe), 0);
  EXPECT_EQ(files.close(pipe), 0);
  ::close(writer);
}

TEST(PosixFiles, PiecesAreStoredInOrderInOneCall) {
  TempDirectory directory;
  host::HostFiles& files = hostFiles();
  const int fd = files.openForWriting(directory.pathOf("XOLT-PC.NEW"));
  ASSERT_GE(fd, 0);
  const std::string block(512, 'b'), rest(40'000, 'r');
  const host::Piece pieces[] = {
      {block.data(), block.size()}, {rest.data(), rest.size()}, {"\r\n", 2}};
  EXPECT_EQ(files.writePieces(fd, pieces), 40'514);
  EXPECT_EQ(files.close(fd), 0);
  EXPECT_EQ(directory.read("XOLT-PC.NEW"), block + rest + "\r\n");
}

// A file system that keeps no locks has nothing to conflict with; a lock
// held elsewhere is a conflict the writer reports.
TEST(PosixFiles, LockFallbacks) {
  static int answer;
  const ScopedSystemCall flock(&SystemCalls::flock, [](int, int) {
    errno = answer;
    return -1;
  });
  struct Case {
    int error;
    int result;
  };
  const Case cases[] = {
      {ENOLCK, 0}, {EOPNOTSUPP, 0}, {EINVAL, 0}, {EWOULDBLOCK, -EWOULDBLOCK}, {EIO, -EIO}};
  TempDirectory directory;
  host::HostFiles& files = hostFiles();
  const int fd = files.openForWriting(directory.pathOf("XOLT-PC.NEW"));
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    answer = c.error;
    EXPECT_EQ(files.lock(fd), c.result) << "errno " << c.error;
  }
  EXPECT_EQ(files.close(fd), 0);
}

}  // namespace
}  // namespace defmorph::host
