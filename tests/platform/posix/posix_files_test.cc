#include <sys/stat.h>
#include <sys/uio.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scoped_system_call.h"
#include "support/temp_directory.h"

namespace defmorph::platform {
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
  static int gathered, single;
  gathered = single = 0;
  const ScopedSystemCall writev(&SystemCalls::writev, [](int fd, const iovec* vectors, int count) {
    ++gathered;
    return realSystemCalls().writev(fd, vectors, count);
  });
  const ScopedSystemCall write(&SystemCalls::write,
                               [](int fd, const void* bytes, std::size_t size) {
                                 ++single;
                                 return realSystemCalls().write(fd, bytes, size);
                               });
  TempDirectory directory;
  host::HostFiles& files = hostFiles();
  const int fd = files.openForWriting({directory.pathOf("XOLT-PC.NEW")});
  ASSERT_GE(fd, 0);
  const std::string block(512, 'b'), rest(40'000, 'r');
  const host::Piece pieces[] = {
      {block.data(), block.size()}, {rest.data(), rest.size()}, {"\r\n", 2}};
  EXPECT_EQ(files.writePieces(fd, pieces), 40'514);
  EXPECT_EQ(gathered, 1);
  EXPECT_EQ(single, 0);
  EXPECT_EQ(files.close(fd), 0);
  EXPECT_EQ(directory.read("XOLT-PC.NEW"), block + rest + "\r\n");
}

// Pieces that follow each other in memory go as one vector; more vectors
// than a call takes go in several calls, a later one only after the one
// before stored all it carried.
TEST(PosixFiles, ManyPiecesInCallsOfAtMostSixtyFourVectors) {
  static std::vector<int> vectorsPerCall;
  static long shortBy;  // bytes the first call leaves unstored
  const ScopedSystemCall writev(&SystemCalls::writev, [](int fd, const iovec* vectors, int count) {
    vectorsPerCall.push_back(count);
    if (vectorsPerCall.size() == 1 && shortBy > 0) {
      std::size_t carried = 0;
      for (int i = 0; i < count; ++i) carried += vectors[i].iov_len;
      return ::write(fd, vectors[0].iov_base, std::min(vectors[0].iov_len, carried - shortBy));
    }
    return realSystemCalls().writev(fd, vectors, count);
  });
  // 100 strings apart from each other, then 50 pieces of one buffer.
  std::vector<std::string> strings;
  for (int i = 0; i < 100; ++i) strings.push_back(std::string(10, static_cast<char>('a' + i % 26)));
  const std::string buffer(500, 'z');
  std::vector<host::Piece> pieces;
  std::string all;
  for (const std::string& text : strings) pieces.push_back({text.data(), text.size()});
  for (std::size_t at = 0; at < buffer.size(); at += 10) pieces.push_back({buffer.data() + at, 10});
  for (const host::Piece& piece : pieces) all.append(piece.bytes, piece.size);

  for (const long shortness : {0L, 5L}) {
    SCOPED_TRACE(shortness);
    vectorsPerCall.clear();
    shortBy = shortness;
    TempDirectory directory;
    host::HostFiles& files = hostFiles();
    const int fd = files.openForWriting({directory.pathOf("XOLT-PC.NEW")});
    ASSERT_GE(fd, 0);
    const long stored = files.writePieces(fd, pieces);
    EXPECT_EQ(files.close(fd), 0);
    if (shortness == 0) {
      EXPECT_EQ(vectorsPerCall, (std::vector<int>{64, 37}));
      EXPECT_EQ(stored, static_cast<long>(all.size()));
    } else {
      // A call that falls short ends the gathered write there.
      EXPECT_EQ(vectorsPerCall, std::vector<int>{64});
      EXPECT_EQ(stored, 10);
    }
    EXPECT_EQ(directory.read("XOLT-PC.NEW"), all.substr(0, static_cast<std::size_t>(stored)));
  }
}

// A file system that keeps no locks of a kind has nothing to conflict
// with; a lock of either kind held elsewhere is a conflict the writer
// reports, and the record lock is taken as well as the whole-file lock.
TEST(PosixFiles, LockFallbacks) {
  static int wholeAnswer, recordAnswer, recordCalls;
  const ScopedSystemCall flock(&SystemCalls::flock, [](int, int) {
    errno = wholeAnswer;
    return wholeAnswer == 0 ? 0 : -1;
  });
  const ScopedSystemCall record(&SystemCalls::fcntlLock, [](int, int command, struct flock* lock) {
    ++recordCalls;
    if (command != F_OFD_SETLK || lock->l_type != F_WRLCK || lock->l_start != 0 || lock->l_len != 0)
      return errno = EBADMSG, -1;
    errno = recordAnswer;
    return recordAnswer == 0 ? 0 : -1;
  });
  struct Case {
    int whole;   // flock's error, 0 when it takes the lock
    int record;  // the record lock's error
    int result;
  };
  const Case cases[] = {
      {0, 0, 0},
      {ENOLCK, 0, 0},
      {EOPNOTSUPP, 0, 0},
      {EINVAL, 0, 0},
      {EWOULDBLOCK, 0, -EWOULDBLOCK},
      {EIO, 0, -EIO},
      {0, ENOLCK, 0},
      {0, EOPNOTSUPP, 0},
      {0, EINVAL, 0},
      {ENOLCK, EINVAL, 0},
      {0, EAGAIN, -EWOULDBLOCK},
      {0, EACCES, -EWOULDBLOCK},
      {ENOLCK, EAGAIN, -EWOULDBLOCK},
      {0, EIO, -EIO},
  };
  TempDirectory directory;
  host::HostFiles& files = hostFiles();
  // A file the open creates is locked by the open, once: the writer's lock
  // asks the kernel nothing more.
  recordCalls = 0;
  const int made = files.openForWriting({directory.pathOf("XOLT-PC.NEW")});
  ASSERT_GE(made, 0);
  EXPECT_EQ(recordCalls, 1);
  wholeAnswer = EIO;
  EXPECT_EQ(files.lock(made), 0);
  EXPECT_EQ(recordCalls, 1);
  EXPECT_EQ(files.close(made), 0);

  const int fd = files.openForWriting({directory.pathOf("XOLT-PC.NEW"), true});
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    wholeAnswer = c.whole;
    recordAnswer = c.record;
    recordCalls = 0;
    EXPECT_EQ(files.lock(fd), c.result) << "errno " << c.whole << ", then " << c.record;
    EXPECT_EQ(
        recordCalls,
        c.whole == 0 || c.whole == ENOLCK || c.whole == EOPNOTSUPP || c.whole == EINVAL ? 1 : 0)
        << "errno " << c.whole;
  }
  EXPECT_EQ(files.close(fd), 0);
}

// "Nothing to sync" and "nothing to cut" hold only where there is no
// store: a file whose sync or cut fails has not reached its device,
// whatever the error.
TEST(PosixFiles, SyncAndCutFallbacks) {
  static int answer;
  const ScopedSystemCall fsync(&SystemCalls::fsync, [](int) {
    errno = answer;
    return -1;
  });
  const ScopedSystemCall ftruncate(&SystemCalls::ftruncate, [](int, off_t) {
    errno = answer;
    return -1;
  });
  TempDirectory directory;
  host::HostFiles& files = hostFiles();
  const int file = files.openForWriting({directory.pathOf("XOLT-PC.NEW")});
  ASSERT_GE(file, 0);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  struct Case {
    int error;
    int onFile;
    int onPipe;
  };
  const Case cases[] = {
      {EINVAL, -EINVAL, 0}, {EROFS, -EROFS, 0}, {EIO, -EIO, -EIO}, {ENOSPC, -ENOSPC, -ENOSPC}};
  for (const Case& c : cases) {
    answer = c.error;
    EXPECT_EQ(files.sync(file), c.onFile) << "errno " << c.error;
    EXPECT_EQ(files.sync(pipe[1]), c.onPipe) << "errno " << c.error;
  }
  answer = EINVAL;
  EXPECT_EQ(files.truncate(file), -EINVAL);
  EXPECT_EQ(files.truncate(pipe[1]), 0);
  answer = EIO;
  EXPECT_EQ(files.truncate(pipe[1]), -EIO);
  EXPECT_EQ(files.close(file), 0);
  ::close(pipe[0]);
  ::close(pipe[1]);
}

// A signal during a call (a stop and continue, a resized window) makes the
// kernel answer EINTR: the call is made again, and a close so cut short
// has still released the descriptor.
TEST(PosixFiles, InterruptedCallsAreMadeAgain) {
  static int interruptions;
  const auto interrupted = [] {
    if (interruptions <= 0) return false;
    --interruptions;
    errno = EINTR;
    return true;
  };
  static bool (*interrupt)() = interrupted;
  const ScopedSystemCall read(&SystemCalls::read, [](int fd, void* buffer, std::size_t size) {
    return interrupt() ? ssize_t{-1} : realSystemCalls().read(fd, buffer, size);
  });
  const ScopedSystemCall write(
      &SystemCalls::write, [](int fd, const void* bytes, std::size_t size) {
        return interrupt() ? ssize_t{-1} : realSystemCalls().write(fd, bytes, size);
      });
  const ScopedSystemCall fsync(
      &SystemCalls::fsync, [](int fd) { return interrupt() ? -1 : realSystemCalls().fsync(fd); });
  const ScopedSystemCall close(&SystemCalls::close, [](int fd) {
    const int result = realSystemCalls().close(fd);
    return interrupt() ? -1 : result;
  });
  TempDirectory directory;
  host::HostFiles& files = hostFiles();
  const int fd = files.openForWriting({directory.pathOf("XOLT-PC.NEW")});
  ASSERT_GE(fd, 0);
  interruptions = 2;
  EXPECT_EQ(files.write(fd, "abc", 3), 3);
  interruptions = 1;
  EXPECT_EQ(files.sync(fd), 0);
  interruptions = 1;
  EXPECT_EQ(files.close(fd), 0);
  const int source = files.openForReading(directory.pathOf("XOLT-PC.NEW"));
  ASSERT_GE(source, 0);
  char bytes[8];
  interruptions = 2;
  EXPECT_EQ(files.read(source, bytes, sizeof bytes), 3);
  EXPECT_EQ(files.close(source), 0);
}

// A listing that fails part way (an I/O error on the directory) is that
// error, not a shorter list in which a name would seem to be missing.
TEST(PosixFiles, ListingThatFailsPartWayIsAnError) {
  static int entriesBeforeFailure;
  const ScopedSystemCall readdir(&SystemCalls::readdir, [](DIR* directory) -> dirent* {
    if (entriesBeforeFailure-- == 0) {
      errno = EIO;
      return nullptr;
    }
    return realSystemCalls().readdir(directory);
  });
  TempDirectory directory;
  directory.write("A.DEF", "");
  directory.write("B.DEF", "");
  host::HostFiles& files = hostFiles();
  std::vector<std::string> names;
  entriesBeforeFailure = 2;
  EXPECT_EQ(files.listDirectory(directory.path(), names), -EIO);
  entriesBeforeFailure = -1;
  EXPECT_EQ(files.listDirectory(directory.path(), names), 0);
  EXPECT_EQ(names.size(), 2u);
}

}  // namespace
}  // namespace defmorph::platform
