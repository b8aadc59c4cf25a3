// Host faults injected through the file seam at every point of real
// conversions: each read, write, truncation, open and close, under every
// condition the reader and writer tell apart. Each fault must give its own
// report line, exit status 255 and a target holding exactly what the host
// stored before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/run_harness.h"
#include "support/source_builder.h"
#include "support/temp_directory.h"
#include "valuetext/value_reader.h"

namespace defmorph {
namespace {

using namespace testsupport;

// A clean conversion of one source, with what the host saw of it.
struct Conversion {
  std::string name;
  std::string source;
  std::string target;
  std::vector<HandOver> writes;
  SourceModel model;
  int reads = 0;
  int closes = 0;
};

Conversion convert(std::string name, std::string source) {
  Conversion c;
  c.name = std::move(name);
  c.source = std::move(source);
  c.model = modelSource(c.source);
  FaultyFiles files;
  RunSetup setup;
  setup.source = c.source;
  const RunResult result = runConversion(setup, files);
  EXPECT_EQ(result.status, 0) << c.name << result.report;
  c.target = result.target;
  c.writes = handOvers(c.target, files.writeSizes());
  c.reads = files.calls(HostCall::Read);
  c.closes = files.calls(HostCall::Close);
  return c;
}

// The sample without its last line end, so that the last item meets the
// end of data: at a short block, and (its quoted value padded) at a block
// boundary, where the end is a read of its own.
std::string sampleToTheEnd(std::size_t size) {
  std::string source = sampleSource().substr(0, sampleSource().size() - 3);
  source.resize(size - 1, ' ');
  return source + '"';
}

const std::vector<Conversion>& conversions() {
  static const std::vector<Conversion> all = [] {
    std::vector<Conversion> c{
        convert("sample", sampleSource()),
        convert("large", largeSource()),
        convert("sample to the end", sampleToTheEnd(sampleSource().size() - 2)),
    };
    constexpr std::size_t Block = valuetext::ValueReader::BlockSize;
    const std::size_t boundary = (sampleSource().size() + Block - 1) / Block * Block;
    // Only while the padded value stays within an item's limit.
    if (boundary - sampleSource().size() < 30000)
      c.push_back(convert("sample to a block's end", sampleToTheEnd(boundary)));
    return c;
  }();
  return all;
}

struct Condition {
  const char* name;
  int error;
  const char* text;
};

// Handing bytes over, and cutting the old contents before the first one.
const Condition WriteConditions[] = {
    {"ENOSPC", ENOSPC, "Disk full"},
    {"EDQUOT", EDQUOT, "Disk full"},
    {"EFBIG", EFBIG, "Disk full"},
    {"EIO", EIO, "Device fault"},
    {"EROFS", EROFS, "Device fault"},
    {"EAGAIN", EAGAIN, "Permission denied"},
    {"EBUSY", EBUSY, "Permission denied"},
    {"EACCES", EACCES, "Path/File access error"},
    {"EPERM", EPERM, "Path/File access error"},
    {"EBADF", EBADF, "Path/File access error"},
    {"ENOMEDIUM", ENOMEDIUM, "Disk not ready"},
    {"EMEDIUMTYPE", EMEDIUMTYPE, "Disk-media error"},
    {"ENXIO", ENXIO, "Device I/O error"},
    {"EINVAL", EINVAL, "Device I/O error"},
};

// Closing the target after every byte was stored: reported like a refusal.
const Condition CloseConditions[] = {
    {"EIO", EIO, "Device fault"},     {"ENOSPC", ENOSPC, "Disk full"},
    {"EDQUOT", EDQUOT, "Disk full"},  {"EBADF", EBADF, "Path/File access error"},
    {"EROFS", EROFS, "Device fault"}, {"EAGAIN", EAGAIN, "Permission denied"},
};

const Condition ReadConditions[] = {
    {"EIO", EIO, "Device I/O error"},
    {"EINVAL", EINVAL, "Device I/O error"},
    {"ENXIO", ENXIO, "Device I/O error"},
    {"EACCES", EACCES, "Path/File access error"},
    {"EPERM", EPERM, "Path/File access error"},
    {"EBADF", EBADF, "Path/File access error"},
    {"EISDIR", EISDIR, "Path/File access error"},
    {"EAGAIN", EAGAIN, "Permission denied"},
    {"EBUSY", EBUSY, "Permission denied"},
    {"ENOMEDIUM", ENOMEDIUM, "Disk not ready"},
    {"EMEDIUMTYPE", EMEDIUMTYPE, "Disk-media error"},
};

const Condition SourceOpenConditions[] = {
    {"ENOENT", ENOENT, "File not found"},
    {"ENAMETOOLONG", ENAMETOOLONG, "File not found"},
    {"EINVAL", EINVAL, "File not found"},
    {"ENOTDIR", ENOTDIR, "Path not found"},
    {"EACCES", EACCES, "Path/File access error"},
    {"EPERM", EPERM, "Path/File access error"},
    {"EISDIR", EISDIR, "Path/File access error"},
    {"EMFILE", EMFILE, "Too many files"},
    {"ENFILE", ENFILE, "Too many files"},
    {"EAGAIN", EAGAIN, "Permission denied"},
    {"ETXTBSY", ETXTBSY, "Permission denied"},
    {"EBUSY", EBUSY, "Permission denied"},
    {"ENOMEDIUM", ENOMEDIUM, "Disk not ready"},
    {"EMEDIUMTYPE", EMEDIUMTYPE, "Disk-media error"},
    {"EIO", EIO, "Device I/O error"},
};

const Condition TargetCreateConditions[] = {
    {"ENOENT", ENOENT, "Path not found"},
    {"ENOTDIR", ENOTDIR, "Path not found"},
    {"EACCES", EACCES, "Path/File access error"},
    {"EPERM", EPERM, "Path/File access error"},
    {"EISDIR", EISDIR, "Path/File access error"},
    {"EMFILE", EMFILE, "Too many files"},
    {"ENFILE", ENFILE, "Too many files"},
    {"ENOSPC", ENOSPC, "Too many files"},
    {"EDQUOT", EDQUOT, "Too many files"},
    {"EROFS", EROFS, "Permission denied"},
    {"EAGAIN", EAGAIN, "Permission denied"},
    {"ETXTBSY", ETXTBSY, "Permission denied"},
    {"ENOMEDIUM", ENOMEDIUM, "Disk not ready"},
    {"EMEDIUMTYPE", EMEDIUMTYPE, "Disk-media error"},
    {"EIO", EIO, "Device I/O error"},
    {"ENOMEM", ENOMEM, "Out of memory"},
};

struct Fault {
  HostCall call;
  int nth;
  int error;               // 0 for a short write
  std::size_t stored = 0;  // what a short write lets through
};

RunResult runWith(const Conversion& c, const Fault& fault, FaultyFiles& files) {
  if (fault.error != 0)
    files.failAt(fault.call, fault.nth, fault.error);
  else
    files.shortWriteAt(fault.nth, fault.stored);
  RunSetup setup;
  setup.source = c.source;
  setup.existingTarget = OldTarget;
  setup.hasExistingTarget = true;
  return runConversion(setup, files);
}

void expectFailure(const RunResult& result, std::string_view text, const ReportPlace& place,
                   std::string_view target, const std::string& label) {
  EXPECT_EQ(result.status, 255) << label;
  EXPECT_EQ(result.report, reportLine(text, place)) << label;
  EXPECT_TRUE(result.target == target)
      << label << ": target of " << result.target.size() << " bytes, expected " << target.size();
}

// Large sources take a sample of k in the sanitizer build.
int strideFor(std::size_t count) { return count > 20 ? 13 : 1; }

// Where a fault strikes and which code it gives are two sweeps, not their
// product: the report's place and the bytes kept depend on the first, the
// text on the second, which the error table's own test holds code by code.
// Each place meets a code in turn, and each code at least one place.
template <typename Each>
void sweepPlacesAndCodes(const std::vector<int>& places, std::span<const Condition> codes,
                         Each each) {
  const std::size_t count = std::max(places.size(), codes.size());
  for (std::size_t i = 0; i < count; ++i) each(places[i % places.size()], codes[i % codes.size()]);
}

TEST(InjectedFaults, CleanRunsMatchTheModel) {
  for (const Conversion& c : conversions()) {
    ASSERT_TRUE(c.model.complete()) << c.name;
    EXPECT_EQ(c.closes, 2) << c.name;
    ASSERT_FALSE(c.writes.empty()) << c.name;
    EXPECT_EQ(c.writes.back().end, c.target.size()) << c.name;
    // A buffer goes over full; more than a buffer is the rest of a string.
    for (std::size_t k = 0; k + 1 < c.writes.size(); ++k) {
      const HandOver& write = c.writes[k];
      const std::size_t size = write.end - write.begin;
      EXPECT_GE(size, 512u) << c.name << " write " << k + 1;
      if (size > 512) {
        EXPECT_EQ(c.target[write.end], '"') << c.name << " write " << k + 1;
      }
    }
    EXPECT_LT(c.writes.back().end - c.writes.back().begin, 512u) << c.name;
  }
  EXPECT_GT(conversions()[1].writes.size(), 50u);
}

TEST(InjectedFaults, EveryWriteRefused) {
  for (const Conversion& c : conversions()) {
    const auto places = sampleOf(static_cast<int>(c.writes.size()), strideFor(c.writes.size()));
    sweepPlacesAndCodes(places, WriteConditions, [&](int k, const Condition& condition) {
      const HandOver& write = c.writes[k - 1];
      FaultyFiles files;
      const RunResult result = runWith(c, {HostCall::Write, k, condition.error}, files);
      const std::string label = c.name + " write " + std::to_string(k) + " " + condition.name;
      expectFailure(result, condition.text, write.place, c.target.substr(0, write.begin), label);
      EXPECT_EQ(files.calls(HostCall::Write), k) << label << ": nothing is handed over after";
    });
  }
}

TEST(InjectedFaults, EveryWriteFallsShort) {
  for (const Conversion& c : conversions()) {
    for (const int k : sampleOf(static_cast<int>(c.writes.size()), strideFor(c.writes.size()))) {
      const HandOver& write = c.writes[k - 1];
      for (const std::size_t stored :
           {std::size_t{0}, std::size_t{1}, write.end - write.begin - 1}) {
        FaultyFiles files;
        const RunResult result = runWith(c, {HostCall::Write, k, 0, stored}, files);
        const std::string label =
            c.name + " write " + std::to_string(k) + " storing " + std::to_string(stored);
        expectFailure(result, "Disk full", write.place, c.target.substr(0, write.begin + stored),
                      label);
        EXPECT_EQ(files.calls(HostCall::Write), k) << label;
      }
    }
  }
}

// The old contents are cut at the first hand-over; a refused cut is that
// hand-over's failure, and nothing new is stored.
TEST(InjectedFaults, TruncationRefused) {
  for (const Conversion& c : conversions()) {
    for (const Condition& condition : WriteConditions) {
      FaultyFiles files;
      files.failAt(HostCall::Truncate, 1, condition.error);
      RunSetup setup;
      setup.source = c.source;
      const RunResult result = runConversion(setup, files);
      expectFailure(result, condition.text, c.writes.front().place, "",
                    c.name + " truncate " + condition.name);
      EXPECT_EQ(files.calls(HostCall::Write), 0) << c.name << " " << condition.name;
    }
  }
}

TEST(InjectedFaults, TargetCloseRefused) {
  for (const Conversion& c : conversions()) {
    for (const Condition& condition : CloseConditions) {
      FaultyFiles files;
      const RunResult result = runWith(c, {HostCall::Close, 2, condition.error}, files);
      expectFailure(result, condition.text, ClosingTarget, c.target,
                    c.name + " close " + condition.name);
    }
  }
}

// The device fails the bytes only when they are written back, after every
// hand-over was taken: the run fails at the close, never says "Saved".
TEST(InjectedFaults, TargetSyncRefused) {
  for (const Conversion& c : conversions()) {
    for (const Condition& condition : WriteConditions) {
      FaultyFiles files;
      const RunResult result = runWith(c, {HostCall::Sync, 1, condition.error}, files);
      expectFailure(result, condition.text, ClosingTarget, c.target,
                    c.name + " sync " + condition.name);
      EXPECT_EQ(files.calls(HostCall::Close), 2) << c.name << " " << condition.name;
    }
  }
}

// Another run holds the target: refused before anything is cut.
TEST(InjectedFaults, TargetLockHeld) {
  FaultyFiles files;
  const RunResult result = runWith(conversions().front(), {HostCall::Lock, 1, EWOULDBLOCK}, files);
  expectFailure(result, "Permission denied", CreatingTarget, OldTarget, "lock held");
  EXPECT_EQ(files.calls(HostCall::Truncate) + files.calls(HostCall::Write), 0);
  EXPECT_EQ(files.calls(HostCall::Close), 2);
}

// Ending the run closes the target after a refused hand-over; a close that
// fails then too changes neither the report nor the bytes kept.
TEST(InjectedFaults, FirstFailureIsReported) {
  for (const Conversion& c : conversions()) {
    for (const int k : {1, static_cast<int>(c.writes.size())}) {
      FaultyFiles files;
      files.failAt(HostCall::Close, 2, EIO);
      const RunResult result = runWith(c, {HostCall::Write, k, EACCES}, files);
      expectFailure(result, "Path/File access error", c.writes[k - 1].place,
                    c.target.substr(0, c.writes[k - 1].begin),
                    c.name + " write " + std::to_string(k));
      EXPECT_EQ(files.calls(HostCall::Close), 2) << c.name;
    }
  }
}

// A source opened for reading holds nothing to lose: a failing close of it
// is no failure of the run.
TEST(InjectedFaults, SourceCloseRefusedIsHarmless) {
  for (const Conversion& c : conversions()) {
    FaultyFiles files;
    const RunResult result = runWith(c, {HostCall::Close, 1, EIO}, files);
    EXPECT_EQ(result.status, 0) << c.name << result.report;
    EXPECT_TRUE(result.target == c.target) << c.name;
  }
}

// A source of a dozen blocks, whatever the block size: list entries share
// them out.
const Conversion& dozenBlocks() {
  static const Conversion c = [] {
    SourceBuilder builder;
    builder.items[252] = "99";
    const std::size_t length =
        std::min<std::size_t>(12 * valuetext::ValueReader::BlockSize / 99, 32000);
    for (int entry = 1; entry <= 99; ++entry)
      builder.trailingList.push_back(std::string(length, static_cast<char>('a' + entry % 26)));
    return convert("dozen blocks", builder.build());
  }();
  return c;
}

TEST(InjectedFaults, EveryReadRefused) {
  std::vector<const Conversion*> subjects{&dozenBlocks()};
  for (const Conversion& c : conversions()) subjects.push_back(&c);
  for (const Conversion* subject : subjects) {
    const Conversion& c = *subject;
    const std::vector<std::size_t> offsets = c.model.readOffsets(c.source.size());
    ASSERT_EQ(offsets.size(), static_cast<std::size_t>(c.reads)) << c.name;
    const auto places = sampleOf(static_cast<int>(offsets.size()), strideFor(offsets.size()));
    sweepPlacesAndCodes(places, ReadConditions, [&](int k, const Condition& condition) {
      const ReportPlace& place = c.model.takerOf(offsets[k - 1]).place;
      FaultyFiles files;
      const RunResult result = runWith(c, {HostCall::Read, k, condition.error}, files);
      const std::string label = c.name + " read " + std::to_string(k) + " " + condition.name;
      expectFailure(result, condition.text, place, OldTarget, label);
      EXPECT_EQ(files.calls(HostCall::Read), k) << label;
      EXPECT_EQ(files.calls(HostCall::OpenForWriting), 0) << label;
    });
  }
}

TEST(InjectedFaults, SourceOpenRefused) {
  const Conversion& c = conversions().front();
  for (const Condition& condition : SourceOpenConditions) {
    FaultyFiles files;
    const RunResult result = runWith(c, {HostCall::OpenForReading, 1, condition.error}, files);
    expectFailure(result, condition.text, OpeningSource, OldTarget,
                  std::string("open ") + condition.name);
    EXPECT_EQ(files.calls(HostCall::Read), 0) << condition.name;
  }
}

TEST(InjectedFaults, TargetCreateRefused) {
  const Conversion& c = conversions().front();
  for (const Condition& condition : TargetCreateConditions) {
    FaultyFiles files;
    const RunResult result = runWith(c, {HostCall::OpenForWriting, 1, condition.error}, files);
    expectFailure(result, condition.text, CreatingTarget, OldTarget,
                  std::string("create ") + condition.name);
    EXPECT_EQ(files.calls(HostCall::Write), 0) << condition.name;
  }
}

}  // namespace
}  // namespace defmorph
