// Writing to a pipe or a device left non-blocking: every byte goes, as the
// reader makes room, and a reader that takes nothing for StallSeconds is
// given up on. Time and room are the system-call table's, so the bound is
// reached without waiting for it.
#include "platform/posix/stream_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scoped_system_call.h"
#include "support/temp_directory.h"

namespace defmorph::platform {
namespace {

using testsupport::ScopedSystemCall;
using testsupport::TempDirectory;

// A clock that moves on by `step` seconds each time it is read.
long long clockStep;
long long clockNow;
int steppingClock(clockid_t, timespec* now) {
  clockNow += clockStep;
  now->tv_sec = static_cast<time_t>(clockNow);
  now->tv_nsec = 0;
  return 0;
}
int roomAtOnce(pollfd*, nfds_t, int) { return 1; }
int noRoomEver(pollfd*, nfds_t, int) { return 0; }

// What a reader took, at most `most` bytes per call and nothing at every
// other call.
std::string taken;
int calls;
std::size_t most;
ssize_t slowReader(int, const iovec* vectors, int count) {
  if (++calls % 2 == 1) return errno = EAGAIN, -1;
  std::size_t stored = 0;
  for (int i = 0; i < count && stored < most; ++i) {
    const std::size_t part = std::min(vectors[i].iov_len, most - stored);
    taken.append(static_cast<const char*>(vectors[i].iov_base), part);
    stored += part;
  }
  return static_cast<ssize_t>(stored);
}

TEST(StreamOutput, EveryByteGoesAsTheReaderMakesRoom) {
  const ScopedSystemCall writev(&SystemCalls::writev, slowReader);
  const ScopedSystemCall poll(&SystemCalls::poll, roomAtOnce);
  // Each wait reads the clock 20 s on, but a byte taken in between starts
  // the bound again, so this reader is never given up on.
  const ScopedSystemCall clock(&SystemCalls::clock_gettime, steppingClock);
  clockStep = 20;
  taken.clear();
  calls = 0;
  most = 5;
  char first[] = "first piece,";
  char second[] = "";
  char third[] = "the last of three";
  iovec vectors[] = {{first, std::strlen(first)}, {second, 0}, {third, std::strlen(third)}};
  EXPECT_EQ(writeToStream(1, vectors, 3), 29);
  EXPECT_EQ(taken, "first piece,the last of three");
}

TEST(StreamOutput, ReaderThatTakesNothingIsGivenUpOn) {
  static int writes;
  writes = 0;
  const ScopedSystemCall writev(&SystemCalls::writev, [](int, const iovec*, int) -> ssize_t {
    ++writes;
    return errno = EAGAIN, -1;
  });
  const ScopedSystemCall poll(&SystemCalls::poll, noRoomEver);
  const ScopedSystemCall clock(&SystemCalls::clock_gettime, steppingClock);
  clockStep = 7;
  char bytes[] = "never taken";
  iovec vector{bytes, sizeof bytes};
  EXPECT_EQ(writeToStream(1, &vector, 1), -ETIMEDOUT);
  EXPECT_EQ(writes, 1);

  // Through the host: a pipe given up on fails every later hand-over at
  // once, so the report at the end does not wait its time again.
  TempDirectory directory;
  ASSERT_EQ(::mkfifo(directory.pathOf("XOLT-PC.NEW").c_str(), 0600), 0);
  const int reader = ::open(directory.pathOf("XOLT-PC.NEW").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  host::HostFiles& files = hostFiles();
  const int fd = files.openForWriting({directory.pathOf("XOLT-PC.NEW")});
  ASSERT_GE(fd, 0);
  EXPECT_EQ(files.write(fd, bytes, sizeof bytes), -ETIMEDOUT);
  const host::Piece pieces[] = {{bytes, 3}, {bytes + 5, 3}};
  EXPECT_EQ(files.writePieces(fd, pieces), -ETIMEDOUT);
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(files.close(fd), 0);
  ::close(reader);
}

// Whatever a pipe refuses after some bytes of a call fails the call: a
// short count would read as a medium that is full.
TEST(StreamOutput, ErrorAfterSomeBytesIsTheCalls) {
  static int writes;
  writes = 0;
  const ScopedSystemCall writev(&SystemCalls::writev, [](int, const iovec*, int) -> ssize_t {
    return ++writes == 1 ? 4 : (errno = EPIPE, -1);
  });
  char bytes[] = "eight by";
  iovec vector{bytes, 8};
  EXPECT_EQ(writeToStream(1, &vector, 1), -EPIPE);

  // Through the host, pieces enough for two calls, the second refused.
  TempDirectory directory;
  ASSERT_EQ(::mkfifo(directory.pathOf("XOLT-PC.NEW").c_str(), 0600), 0);
  const int reader = ::open(directory.pathOf("XOLT-PC.NEW").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  host::HostFiles& files = hostFiles();
  const int fd = files.openForWriting({directory.pathOf("XOLT-PC.NEW")});
  ASSERT_GE(fd, 0);
  static char apart[200];
  std::vector<host::Piece> pieces;
  for (int i = 0; i < 100; ++i) pieces.push_back({apart + 2 * i, 1});
  writes = 0;
  const ScopedSystemCall refusing(&SystemCalls::writev,
                                  [](int, const iovec*, int count) -> ssize_t {
                                    return ++writes == 1 ? count : (errno = EPIPE, -1);
                                  });
  EXPECT_EQ(files.writePieces(fd, pieces), -EPIPE);
  EXPECT_EQ(files.close(fd), 0);
  ::close(reader);
}

}  // namespace
}  // namespace defmorph::platform
