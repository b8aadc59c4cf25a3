// The writer when the host fails it: every hand-over refused or cut short,
// hand-overs that wait failing where they were made, a second writer, the
// source as the target, and a real file system that fills up.
#include "valuetext/value_writer.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "failure/run_failure.h"
#include "platform/platform.h"
#include "support/fault_model.h"
#include "support/faulty_files.h"
#include "support/needs_root.h"
#include "support/temp_directory.h"
#include "valuetext/value_writer_fixture.h"

namespace defmorph::valuetext {
namespace {

namespace fs = std::filesystem;
using testsupport::FaultyFiles;
using testsupport::HostCall;

// 100 records of 14 bytes: hand-overs of 512, 512 and 376, all at close.
TEST_F(ValueWriterTest, HandOverFailures) {
  const std::vector<Record> records(100, Record{str("0123456789")});
  const std::string all = repeated("\"0123456789\"\r\n", 100);
  struct Case {
    const char* name;
    HostCall call;
    int nth;
    int error;  // 0: a short write storing `shortStores` bytes
    std::size_t shortStores;
    std::string failure;
    std::size_t stored;  // the file then holds this much of `all`
  };
  const Case cases[] = {
      {"short write", HostCall::Write, 2, 0, 100, "Disk full", 612},
      {"nothing stored", HostCall::Write, 1, 0, 0, "Disk full", 0},
      {"no space left", HostCall::Write, 2, ENOSPC, 0, "Disk full", 512},
      {"short write of the last", HostCall::Write, 3, 0, 10, "Disk full", 1034},
      {"write fault", HostCall::Write, 2, EIO, 0, "Device fault", 512},
      {"turned read-only", HostCall::Write, 2, EROFS, 0, "Device fault", 512},
      {"write refused", HostCall::Write, 1, EACCES, 0, "Path/File access error", 0},
      {"fault at the last", HostCall::Write, 3, EIO, 0, "Device fault", 1024},
      // No new byte may land on the old contents before they are cut: they stay.
      {"cut fails", HostCall::Truncate, 1, EIO, 0, "Device fault", 0},
      {"close fails", HostCall::Close, 1, EBADF, 0, "Path/File access error", 1400},
      {"close fault", HostCall::Close, 1, EIO, 0, "Device fault", 1400},
      {"close conflict", HostCall::Close, 1, EBUSY, 0, "Permission denied", 1400},
      // The device fails the bytes when they are written back: everything
      // was handed over, but the file is not saved.
      {"write-back fault", HostCall::Sync, 1, EIO, 0, "Device fault", 1400},
      {"write-back finds no space", HostCall::Sync, 1, ENOSPC, 0, "Disk full", 1400},
      {"write-back over quota", HostCall::Sync, 1, EDQUOT, 0, "Disk full", 1400},
      // Written and synced, but the name no longer leads to that file.
      {"name led elsewhere", HostCall::CheckWritten, 1, ESTALE, 0, "Path/File access error", 1400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store("XOLT-PC.NEW", "old\r\n", fs::perms::owner_read | fs::perms::owner_write);
    FaultyFiles files;
    if (c.error != 0)
      files.failAt(c.call, c.nth, c.error);
    else
      files.shortWriteAt(c.nth, c.shortStores);
    ValueWriter writer(files);
    writer.create("xolt-pc.new");

    EXPECT_EQ(failureOf([&] { writeRecords(writer, records); }), "");
    EXPECT_TRUE(writer.isOpen());
    EXPECT_EQ(failureOf([&] { writer.close(); }), c.failure);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(files.calls(HostCall::Close), 1);
    EXPECT_EQ(contents("XOLT-PC.NEW"),
              c.call == HostCall::Truncate ? "old\r\n" : all.substr(0, c.stored));
  }
}

// Three records whose hand-overs (512, 989, 512, 991, 512, 991 in the first,
// 512 and 992 in the second, 10 at close) reach the host in one call. A
// fault at any of them must end the run where handing them over one at a
// time would, and name the record in which that hand-over was made.
TEST_F(ValueWriterTest, WaitingHandOversFailWhereTheyWereMade) {
  const std::vector<Record> records = {
      {str(repeated("x", 1500)), lasting(repeated("y", 1500)), str(repeated("z", 1500))},
      {lasting(repeated("w", 1500))},
      {str("end")}};
  const std::vector<std::size_t> sizes = {512, 989, 512, 991, 512, 991, 512, 992, 10};
  const int madeIn[] = {1, 1, 1, 1, 1, 1, 2, 2};
  std::string all;
  {
    FaultyFiles files;
    all = convert(files, records);
    EXPECT_EQ(files.writeSizes(), sizes);
    EXPECT_EQ(files.calls(HostCall::WritePieces), 1);
  }
  struct Fault {
    const char* name;
    int error;  // 0: a short write storing `stores` bytes, or all but one with npos
    std::size_t stores;
    std::string failure;
  };
  const Fault faults[] = {
      {"write fault", EIO, 0, "Device fault"},
      {"no space left", ENOSPC, 0, "Disk full"},
      {"nothing stored", 0, 0, "Disk full"},
      {"one byte stored", 0, 1, "Disk full"},
      {"all but one stored", 0, std::string::npos, "Disk full"},
  };
  std::size_t begin = 0;
  for (int k = 1; k <= 8; begin += sizes[static_cast<std::size_t>(k - 1)], ++k) {
    for (const Fault& f : faults) {
      SCOPED_TRACE(std::string(f.name) + " at hand-over " + std::to_string(k));
      const std::size_t size = sizes[static_cast<std::size_t>(k - 1)];
      const std::size_t stores = f.stores == std::string::npos ? size - 1 : f.stores;
      FaultyFiles files;
      if (f.error != 0)
        files.failAt(HostCall::Write, k, f.error);
      else
        files.shortWriteAt(k, stores);
      failure::Progress progress;
      ValueWriter writer(files);
      writer.create("xolt-pc.new");
      writer.followProgress(progress);
      EXPECT_EQ(failureOf([&] { writeRecords(writer, records, &progress); }), "");
      progress = {failure::Stage::ClosingTarget, 0};
      const std::optional<failure::RunFailure> raised = raisedBy([&] { writer.close(); });
      ASSERT_TRUE(raised.has_value());
      EXPECT_EQ(raised->text(), f.failure);
      ASSERT_TRUE(raised->madeAt.has_value());
      EXPECT_EQ(raised->madeAt->stage, failure::Stage::WritingRecord);
      EXPECT_EQ(raised->madeAt->index, madeIn[k - 1]);
      EXPECT_EQ(progress.stage, failure::Stage::ClosingTarget) << "the run's own stays its own";
      EXPECT_EQ(files.calls(HostCall::Write), k);
      EXPECT_EQ(contents("XOLT-PC.NEW"), all.substr(0, begin + (f.error == 0 ? stores : 0)));
    }
  }
}

// Hand-overs go over while the records are written once a call's worth
// waits: the limit's bytes, or the stretch full of buffers (here, without
// a region, every call from the writer's first room). A string longer than
// the stretch goes over at once. A failure there is raised there.
TEST_F(ValueWriterTest, CallsWorthGoesOverWhileWriting) {
  const std::string longest(ValueWriter::StretchSize + 1000, 's');
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::size_t leastBeforeClose;  // bytes handed over before close, at least
  };
  const Case cases[] = {
      {"lasting strings up to the limit",
       std::vector<Record>(80, Record{lasting(repeated("l", 30000))}), ValueWriter::HandOverLimit},
      {"buffers fill the stretch", std::vector<Record>(20000, Record{str("0123456789")}),
       ValueWriter::StretchSize - ValueWriter::BufferSize},
      {"longer than the stretch", {{str(longest)}}, longest.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string all;
    std::vector<std::size_t> sizes;
    {
      FaultyFiles files;
      ValueWriter writer(files);
      writer.create("xolt-pc.new");
      writeRecords(writer, c.records);
      const std::vector<std::size_t> before = files.writeSizes();
      EXPECT_GE(std::accumulate(before.begin(), before.end(), std::size_t{0}), c.leastBeforeClose);
      writer.close();
      sizes = files.writeSizes();
      all = contents("XOLT-PC.NEW");
      std::string expected;
      for (const Record& record : c.records) expected += "\"" + record[0].text + "\"\r\n";
      EXPECT_TRUE(all == expected);
    }
    // The second hand-over fails: raised while writing, named by the record
    // that holds its last byte, and nothing of it or after it is stored.
    FaultyFiles files;
    files.failAt(HostCall::Write, 2, EIO);
    failure::Progress progress;
    ValueWriter writer(files);
    writer.create("xolt-pc.new");
    writer.followProgress(progress);
    const std::optional<failure::RunFailure> raised =
        raisedBy([&] { writeRecords(writer, c.records, &progress); });
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->text(), "Device fault");
    const std::size_t end = sizes[0] + sizes[1];
    // A hand-over that waited names the record it was made in; one that
    // went at once fails where the run stands.
    const int record = raised->madeAt ? raised->madeAt->index : progress.index;
    EXPECT_EQ(record, 1 + testsupport::countLineEnds(all.substr(0, end - 1)));
    EXPECT_EQ(failureOf([&] { writer.close(); }), "");
    EXPECT_TRUE(contents("XOLT-PC.NEW") == all.substr(0, sizes[0]));
  }
}

// A tmpfs mounted on `path` for one test, and always taken away again, lazily
// when something still holds it, so that no failing test leaves it behind.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::string path) : path_(std::move(path)) {
    fs::create_directory(path_);
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted_) error_ = errno;
  }
  ~SmallFileSystem() {
    if (mounted_ && ::umount(path_.c_str()) != 0) {
      ADD_FAILURE() << "small file system still busy: " << std::strerror(errno);
      ::umount2(path_.c_str(), MNT_DETACH);
    }
  }
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  std::string path_;
  bool mounted_ = false;
  int error_ = 0;
};

// A tiny file system of its own, filled up for real.
// The target is the writer's alone from create to close: a second writer
// is refused before it cuts anything, and the lock goes with the close.
TEST_F(ValueWriterTest, TargetIsLockedUntilClosed) {
  store("XOLT-PC.NEW", "old\r\n", fs::perms::owner_read | fs::perms::owner_write);
  FaultyFiles files;
  ValueWriter first(files);
  first.create("xolt-pc.new");
  ValueWriter second(files);
  EXPECT_EQ(failureOf([&] { second.create("xolt-pc.new"); }), "Permission denied");
  EXPECT_FALSE(second.isOpen());
  EXPECT_EQ(files.calls(HostCall::Close), 1);
  EXPECT_EQ(contents("XOLT-PC.NEW"), "old\r\n");

  writeRecord(first, {str("new")});
  first.close();
  second.create("xolt-pc.new");
  second.close();
  EXPECT_EQ(contents("XOLT-PC.NEW"), "");
}

// A target that is the source under another name would be cut: refused
// before that, whatever name leads to it.
TEST_F(ValueWriterTest, SourceIsNeverTheTarget) {
  store("SRC.DEF", "source\r\n", fs::perms::owner_read | fs::perms::owner_write);
  const int fd = platform::hostFiles().openForReading("SRC.DEF");
  ASSERT_GE(fd, 0);
  host::FileIdentity source;
  ASSERT_EQ(platform::hostFiles().identity(fd, source), 0);
  platform::hostFiles().close(fd);

  fs::create_hard_link("SRC.DEF", "XOLT-PC.NEW");
  FaultyFiles files;
  ValueWriter writer(files);
  EXPECT_EQ(failureOf([&] { writer.create("xolt-pc.new", source); }), "Permission denied");
  EXPECT_FALSE(writer.isOpen());
  EXPECT_EQ(files.calls(HostCall::Close), 1);
  EXPECT_EQ(contents("SRC.DEF"), "source\r\n");

  fs::remove("XOLT-PC.NEW");
  writer.create("xolt-pc.new", source);
  writeRecord(writer, {str("new")});
  writer.close();
  EXPECT_EQ(contents("XOLT-PC.NEW"), "\"new\"\r\n");
  EXPECT_EQ(contents("SRC.DEF"), "source\r\n");
}

TEST_F(ValueWriterTest, DiskFullOnARealFileSystem) {
  SKIP_UNLESS_ROOT("to mount a small tmpfs");
  const SmallFileSystem small(directory_.pathOf("small"));
  if (!small.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(small.error());
  const std::string target = directory_.pathOf("small/XOLT-PC.NEW");

  FaultyFiles files;
  std::string handed;
  std::string failure;
  bool openAfter = true;
  {
    fs::current_path("small");
    ValueWriter writer(files);
    failure = failureOf([&] {
      writer.create("xolt-pc.new");
      const std::string line = repeated("0123456789", 30);
      for (int i = 0; i < 1000; ++i) {
        handed += "\"" + line + "\"\r\n";
        writer.writeString(line, true);
      }
    });
    openAfter = writer.isOpen();
    fs::current_path(directory_.path());
  }
  std::size_t stored = 0;
  for (const auto& write : files.writes())
    if (write.result > 0) stored += static_cast<std::size_t>(write.result);

  EXPECT_EQ(failure, "Disk full");
  EXPECT_FALSE(openAfter);
  EXPECT_GT(stored, 0u);
  EXPECT_EQ(testsupport::readFile(target), handed.substr(0, stored));
}

}  // namespace
}  // namespace defmorph::valuetext
