// Nothing waits for ever, since the break keys do not stop a run: pipes
// without a peer and an endless device through the built program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/posix/stream_output.h"
#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/source_builder.h"
#include "support/temp_directory.h"
#include "support/waiting_pipe.h"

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
  const std::string converted = conversionOf(sampleSource()).target;
  TempDirectory directory;
  WaitingPipe pipe(directory.pathOf("SOURCE.DEF"));
  ASSERT_LT(sampleSource().size(), 65536u) << "the pipe must hold the whole sample";
  ASSERT_TRUE(pipe.write(sampleSource()));
  const RunningProgram program = startProgram(directory.path(), {"source.def"});
  // The writer goes only once the run has taken bytes, so the run met it.
  pipe.awaitReader(Patience);
  pipe.closeWriter();
  const ProgramResult result = finishProgramWithin(program, Patience);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(directory.read("XOLT-PC.NEW") == converted);
}

// A writer that is there from the start but sends the source only after
// a while, in two pieces: the run waits for its bytes, as a reader of a
// pipe does, instead of taking "none yet" for a failure.
TEST(Pipes, SlowWriterIsWaitedFor) {
  const std::string converted = conversionOf(sampleSource()).target;
  TempDirectory directory;
  WaitingPipe pipe(directory.pathOf("SOURCE.DEF"));
  const RunningProgram program = startProgram(directory.path(), {"source.def"});
  pipe.releaseReader();
  // A run that gave up early has closed the pipe: the writes then fail.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const std::string_view sample = sampleSource();
  const std::size_t half = sample.size() / 2;
  ::usleep(300000);
  const bool first = pipe.write(sample.substr(0, half));
  ::usleep(300000);
  const bool second = pipe.write(sample.substr(half));
  pipe.closeWriter();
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
  const std::string source = builder.build();
  const std::string converted = conversionOf(source).target;
  ASSERT_GT(converted.size(), 200'000u);
  TempDirectory directory;
  directory.write("SOURCE.DEF", source);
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

// XOLT-PC.NEW a pipe whose reader is there but never reads: a conversion far
// larger than the pipe holds ends once the pipe has taken nothing for
// StallSeconds, at the record that did not fit, instead of waiting for ever.
TEST(Pipes, TargetWhoseReaderNeverReadsIsGivenUpOn) {
  SourceBuilder builder;
  builder.items[252] = "99";
  for (int entry = 1; entry <= 99; ++entry) builder.trailingList.push_back(std::string(3000, 'x'));
  TempDirectory directory;
  directory.write("SOURCE.DEF", builder.build());
  const std::string fifo = directory.pathOf("XOLT-PC.NEW");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const ProgramResult result = finishProgramWithin(startProgram(directory.path(), {"source.def"}),
                                                   platform::StallSeconds + Patience);
  ::close(reader);
  EXPECT_EQ(result.status, 255) << "still waiting after " << platform::StallSeconds + Patience
                                << " s";
  EXPECT_TRUE(result.output.starts_with("\r\nDevice I/O error in line 1")) << result.output;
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
