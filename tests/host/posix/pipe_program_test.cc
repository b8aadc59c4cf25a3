// Nothing waits for ever, since the break keys do not stop a run: pipes
// without a peer and an endless device through the built program.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/source_builder.h"
#include "support/temp_directory.h"

namespace defmorph {
namespace {

using namespace testsupport;

// Far more than any of these runs takes, when it does not wait.
constexpr int Patience = 30;

const ReportPlace FirstElement{1, "2000:0020"};

TEST(Pipes, TargetWithoutReaderFailsAtOnce) {
  TempDirectory directory;
  directory.write("SAMPLE.DEF", sampleSource());
  ASSERT_EQ(::mkfifo(directory.pathOf("XOLT-PC.NEW").c_str(), 0644), 0);
  const ProgramResult result =
      finishProgramWithin(startProgram(directory.path(), {"sample.def"}), Patience);
  EXPECT_EQ(result.status, 255) << "still waiting after " << Patience << " s";
  EXPECT_EQ(result.output, reportLine("Device I/O error", CreatingTarget));
}

TEST(Pipes, SourceWithoutWriterReadsAsEmpty) {
  TempDirectory directory;
  directory.write("XOLT-PC.NEW", OldTarget);
  ASSERT_EQ(::mkfifo(directory.pathOf("SOURCE.DEF").c_str(), 0644), 0);
  const ProgramResult result =
      finishProgramWithin(startProgram(directory.path(), {"source.def"}), Patience);
  EXPECT_EQ(result.status, 255) << "still waiting after " << Patience << " s";
  EXPECT_EQ(result.output, reportLine("Input past end of file", FirstElement));
  EXPECT_EQ(directory.read("XOLT-PC.NEW"), OldTarget);
}

// A writer that has the pipe open before the run starts is read to its end.
TEST(Pipes, SourceWithWriterIsReadToItsEnd) {
  RunSetup setup;
  setup.source = sampleSource();
  const std::string converted = runConversion(setup).target;
  TempDirectory directory;
  const std::string fifo = directory.pathOf("SOURCE.DEF");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A reader of our own that reads nothing, so that the writer's open and
  // write return before the run starts.
  const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_LT(sampleSource().size(), 65536u) << "the pipe must hold the whole sample";
  ASSERT_EQ(::write(writer, sampleSource().data(), sampleSource().size()),
            static_cast<ssize_t>(sampleSource().size()));
  const RunningProgram program = startProgram(directory.path(), {"source.def"});
  // The writer goes only once the run has taken bytes, so the run met it.
  for (int waited = 0; waited < Patience * 100; ++waited) {
    int unread = 0;
    ASSERT_EQ(::ioctl(writer, FIONREAD, &unread), 0);
    if (static_cast<std::size_t>(unread) < sampleSource().size()) break;
    ::usleep(10000);
  }
  ::close(holder);
  ::close(writer);
  const ProgramResult result = finishProgramWithin(program, Patience);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(directory.read("XOLT-PC.NEW") == converted);
}

// A writer that is there from the start but sends the source only after
// a while, in two pieces: the run waits for its bytes, as a reader of a
// pipe does, instead of taking "none yet" for a failure.
TEST(Pipes, SlowWriterIsWaitedFor) {
  RunSetup setup;
  setup.source = sampleSource();
  const std::string converted = runConversion(setup).target;
  TempDirectory directory;
  const std::string fifo = directory.pathOf("SOURCE.DEF");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int holder = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const RunningProgram program = startProgram(directory.path(), {"source.def"});
  ::close(holder);
  // A run that gave up early has closed the pipe: the writes then fail.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::size_t half = sampleSource().size() / 2;
  ::usleep(300000);
  const bool first = ::write(writer, sampleSource().data(), half) == static_cast<ssize_t>(half);
  ::usleep(300000);
  const bool second = ::write(writer, sampleSource().data() + half, sampleSource().size() - half) ==
                      static_cast<ssize_t>(sampleSource().size() - half);
  ::close(writer);
  std::signal(SIGPIPE, previous);
  EXPECT_TRUE(first && second) << "the run no longer read the pipe";
  const ProgramResult result = finishProgramWithin(program, Patience);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(directory.read("XOLT-PC.NEW") == converted);
}

// XOLT-PC.NEW a pipe whose reader is there before the run but slow to
// read: the run waits whenever the pipe is full, and the reader gets the
// whole conversion, far more than a pipe holds.
TEST(Pipes, SlowReaderOfTheTargetGetsItAll) {
  SourceBuilder builder;
  builder.items[252] = "99";
  for (int entry = 1; entry <= 99; ++entry) builder.trailingList.push_back(std::string(3000, 'x'));
  RunSetup setup;
  setup.source = builder.build();
  const std::string converted = runConversion(setup).target;
  ASSERT_GT(converted.size(), 200'000u);
  TempDirectory directory;
  directory.write("SOURCE.DEF", setup.source);
  const std::string fifo = directory.pathOf("XOLT-PC.NEW");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const RunningProgram program = startProgram(directory.path(), {"source.def"});
  ::usleep(300000);
  ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
  std::string received;
  char block[4096];
  for (ssize_t got; (got = ::read(reader, block, sizeof block)) > 0;)
    received.append(block, static_cast<std::size_t>(got));
  ::close(reader);
  const ProgramResult result = finishProgramWithin(program, Patience);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(received == converted) << received.size() << " bytes of " << converted.size();
}

// An endless source of NUL bytes, which the item rules drop: the reader
// stops at 4 GiB - 1 bytes as at the end of a file, within the first item.
TEST(EndlessSource, EndsAtTheLargestFile) {
  TempDirectory directory;
  directory.write("XOLT-PC.NEW", OldTarget);
  const ProgramResult result =
      finishProgramWithin(startProgram(directory.path(), {"/dev/zero"}), 300);
  EXPECT_EQ(result.status, 255) << "still reading after 300 s";
  // E001 is the empty string the end of data completes; E002 finds no item.
  EXPECT_EQ(result.output, reportLine("Input past end of file", {2, "2000:0020"}));
  EXPECT_EQ(directory.read("XOLT-PC.NEW"), OldTarget);
}

}  // namespace
}  // namespace defmorph
