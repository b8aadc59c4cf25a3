#include "valuetext/value_writer.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "failure/run_failure.h"
#include "host/host.h"
#include "support/fault_model.h"
#include "support/faulty_files.h"
#include "support/temp_directory.h"

namespace {
// While set, every nothrow allocation of this test binary fails. Only
// create() runs while it is set, and it takes its buffer that way, so the
// lack of memory is real to it.
bool refuseNothrowNew = false;
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (refuseNothrowNew) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace defmorph::valuetext {
namespace {

namespace fs = std::filesystem;
using testsupport::FaultyFiles;
using testsupport::HostCall;

struct Item {
  enum Kind { String, Single, Double } kind;
  std::string text;
  double number = 0;
  bool lasting = false;  // handed over as lasting until close
};
Item str(std::string text) { return {Item::String, std::move(text)}; }
Item lasting(std::string text) { return {Item::String, std::move(text), 0, true}; }
Item single(float value) { return {Item::Single, {}, value}; }
Item dbl(double value) { return {Item::Double, {}, value}; }
using Record = std::vector<Item>;

void writeRecord(ValueWriter& writer, const Record& record) {
  for (std::size_t i = 0; i < record.size(); ++i) {
    const Item& item = record[i];
    const bool last = i + 1 == record.size();
    switch (item.kind) {
      case Item::String:
        writer.writeString(
            item.text, last,
            item.lasting ? ValueWriter::Lifetime::Close : ValueWriter::Lifetime::Call);
        break;
      case Item::Single:
        writer.writeSingle(static_cast<float>(item.number), last);
        break;
      case Item::Double:
        writer.writeDouble(item.number, last);
        break;
    }
  }
}

// With `progress`, its index is the number of the record being written.
void writeRecords(ValueWriter& writer, const std::vector<Record>& records,
                  failure::Progress* progress = nullptr) {
  int number = 0;
  for (const Record& record : records) {
    if (progress != nullptr) *progress = {failure::Stage::WritingRecord, ++number};
    writeRecord(writer, record);
  }
}

// The failure text an action raises, or "" when it succeeds.
template <typename Action>
std::string failureOf(Action action) {
  try {
    action();
  } catch (const failure::RunFailure& failure) {
    return std::string(failure.text());
  }
  return "";
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Each test runs in a fresh current directory, where the target is made.
class ValueWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_.enter(); }

  static std::string contents(const std::string& name) { return testsupport::readFile(name); }
  static void store(const std::string& name, std::string_view bytes, fs::perms mode) {
    std::ofstream(name, std::ios::binary) << bytes;
    fs::permissions(name, mode);
  }
  static std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
    return names;
  }

  // Creates the target, writes `records` and closes it.
  static std::string convert(host::HostFiles& files, const std::vector<Record>& records) {
    ValueWriter writer(files);
    writer.create("xolt-pc.new");
    writeRecords(writer, records);
    writer.close();
    return contents("XOLT-PC.NEW");
  }

  testsupport::TempDirectory directory_;
};

TEST_F(ValueWriterTest, RecordBytes) {
  const std::string wide = repeated("0123456789", 40);
  const std::string lengthy = repeated("ab,\"\r\n", 400);
  std::vector<Record> manyItems(1);
  std::string manyItemsBytes;
  for (int i = 0; i < 60; ++i) {
    manyItems[0].push_back(str("item"));
    manyItemsBytes += i == 0 ? "\"item\"" : ",\"item\"";
  }
  manyItemsBytes += "\r\n";

  struct Case {
    const char* name;
    std::vector<Record> records;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", {}, ""},
      {"one item", {{str("A")}}, "\"A\"\r\n"},
      {"two empty strings", {{str(""), str("")}}, std::string("\x22\x22\x2C\x22\x22\x0D\x0A")},
      {"inner quote", {{str("A\"B")}}, "\"A\"B\"\r\n"},
      {"line bytes inside",
       {{str(std::string("a\r\n\x1a,b"))}},
       std::string("\"a\r\n\x1a,b\"\r\n")},
      {"version mark", {{str("17.5\xE1"), single(1)}}, "\"17.5\xE1\",1\r\n"},
      {"numbers", {{single(1), single(-1), single(0.5f)}}, "1,-1,.5\r\n"},
      {"single forms",
       {{single(-0.0f), single(-1234567.5f), single(1e7f), single(1e-8f)}},
       "0,-1234568,1E+07,1E-08\r\n"},
      {"double forms", {{dbl(0.1), dbl(1e15), str("x")}}, ".1,1D+15,\"x\"\r\n"},
      {"records follow each other", {{str("a")}, {single(2)}, {str("")}}, "\"a\"\r\n2\r\n\"\"\r\n"},
      {"wide string", {{str(wide)}}, "\"" + wide + "\"\r\n"},
      {"string handed over directly",
       {{str("a")}, {str(lengthy), single(3)}},
       "\"a\"\r\n\"" + lengthy + "\",3\r\n"},
      {"many items", manyItems, manyItemsBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert(host::hostFiles(), c.records), c.bytes);
  }
}

// Below a call's worth, every hand-over waits for close.
TEST_F(ValueWriterTest, HandOverSizes) {
  const Record tenDigits = {str("0123456789")};  // 14 bytes with quotes and line end
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::vector<std::size_t> all;
  };
  const Case cases[] = {
      {"short file", {{str("abc"), single(1)}}, {9}},
      {"exactly one buffer", {{str(repeated("x", 508))}}, {512}},
      {"one byte left for close", {{str(repeated("x", 509))}}, {512, 1}},
      {"small records", std::vector<Record>(100, tenDigits), {512, 512, 376}},
      // Quote and 511 bytes fill the buffer; the rest goes over directly.
      {"long string", {{str(repeated("x", 2000))}}, {512, 1489, 3}},
      {"long string after a record", {{str("abc")}, {str(repeated("x", 2000))}}, {512, 1496, 3}},
      {"lasting long string", {{lasting(repeated("x", 2000))}}, {512, 1489, 3}},
      {"rest of 512 goes directly", {{str(repeated("x", 1023))}}, {512, 512, 3}},
      {"rest of 600 goes directly", {{str(repeated("x", 1111))}}, {512, 600, 3}},
      {"rest of 511 is buffered", {{str(repeated("x", 1022))}}, {512, 512, 2}},
      {"rest below 512 is buffered", {{str(repeated("x", 800))}}, {512, 292}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFiles files;
    ValueWriter writer(files);
    writer.create("xolt-pc.new");
    writeRecords(writer, c.records);
    EXPECT_TRUE(files.writeSizes().empty());
    writer.close();
    EXPECT_EQ(files.writeSizes(), c.all);
    EXPECT_LE(files.calls(HostCall::WritePieces) + files.calls(HostCall::Write), 1 + c.all.size());
    EXPECT_EQ(contents("XOLT-PC.NEW").size(), std::accumulate(c.all.begin(), c.all.end(), 0u));
  }
}

TEST_F(ValueWriterTest, ExistingFileKeepsOnlyTheNewRecords) {
  const std::vector<Record> shortRecords = {{str("new")}};
  const std::vector<Record> longRecords(100, Record{str("0123456789")});
  const std::string old = repeated("old contents\r\n", 200);
  struct Case {
    const char* name;
    std::vector<Record> records;
    std::string bytes;
  };
  const Case cases[] = {
      {"no items", {}, ""},
      {"cut at close", shortRecords, "\"new\"\r\n"},
      {"cut at the first hand-over", longRecords, repeated("\"0123456789\"\r\n", 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store("XOLT-PC.NEW", old, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(convert(host::hostFiles(), c.records), c.bytes);
    EXPECT_EQ(entries(), std::vector<std::string>{"XOLT-PC.NEW"});
  }
}

TEST_F(ValueWriterTest, LowerCaseTargetIsRewrittenInPlace) {
  store("xolt-pc.new", repeated("old\r\n", 300), fs::perms::owner_read | fs::perms::owner_write);
  ValueWriter writer(host::hostFiles());
  writer.create("xolt-pc.new");
  writer.writeString("new", true);
  writer.close();
  EXPECT_EQ(entries(), std::vector<std::string>{"xolt-pc.new"});
  EXPECT_EQ(contents("xolt-pc.new"), "\"new\"\r\n");
}

TEST_F(ValueWriterTest, FailedCreateLeavesNoFileOpenAndTheOldBytes) {
  const std::string old = "\"17.5\xE1\",old\r\n";
  const auto readWrite = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    const char* name;
    fs::perms mode;  // of the existing XOLT-PC.NEW
    HostCall call;
    int error;  // 0: nothing scripted
    std::string failure;
  };
  const Case cases[] = {
      // Tests run as root, who could open these files anyway.
      {"read-only", fs::perms::owner_read | fs::perms::group_read, HostCall::Write, 0,
       "Path/File access error"},
      {"no permissions at all", fs::perms::none, HostCall::Write, 0, "Path/File access error"},
      {"open files used up", readWrite, HostCall::OpenForWriting, EMFILE, "Too many files"},
      {"read-only file system", readWrite, HostCall::OpenForWriting, EROFS, "Permission denied"},
      {"device gone", readWrite, HostCall::OpenForWriting, EIO, "Device I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store("XOLT-PC.NEW", old, c.mode);
    FaultyFiles files;
    if (c.error != 0) files.failAt(c.call, 1, c.error);
    ValueWriter writer(files);
    EXPECT_EQ(failureOf([&] { writer.create("xolt-pc.new"); }), c.failure);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(files.calls(HostCall::Truncate), 0);
    EXPECT_EQ(files.calls(HostCall::Write), 0);
    EXPECT_EQ(contents("XOLT-PC.NEW"), old);
    EXPECT_NO_THROW(writer.close());
    fs::remove("XOLT-PC.NEW");
  }
}

TEST_F(ValueWriterTest, DirectoryOfTheTargetNameIsRefused) {
  fs::create_directory("XOLT-PC.NEW");
  ValueWriter writer(host::hostFiles());
  EXPECT_EQ(failureOf([&] { writer.create("xolt-pc.new"); }), "Path/File access error");
  EXPECT_FALSE(writer.isOpen());
}

TEST_F(ValueWriterTest, NoMemoryForTheBuffer) {
  const std::string old = "old\r\n";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "no file yet");
    if (existing) store("XOLT-PC.NEW", old, fs::perms::owner_read | fs::perms::owner_write);
    ValueWriter writer(host::hostFiles());
    refuseNothrowNew = true;
    const std::string failure = failureOf([&] { writer.create("xolt-pc.new"); });
    refuseNothrowNew = false;
    EXPECT_EQ(failure, "Out of memory");
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(fs::exists("XOLT-PC.NEW"), existing);
    EXPECT_EQ(contents("XOLT-PC.NEW"), existing ? old : "");
  }
}

TEST_F(ValueWriterTest, DestructorReleasesTheFileWithoutWriting) {
  FaultyFiles files;
  {
    ValueWriter writer(files);
    writer.create("xolt-pc.new");
    writer.writeString("abc", true);
  }
  EXPECT_EQ(files.calls(HostCall::Write), 0);
  EXPECT_EQ(files.calls(HostCall::Close), 1);
  EXPECT_EQ(contents("XOLT-PC.NEW"), "");
}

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
      EXPECT_EQ(failureOf([&] { writer.close(); }), f.failure);
      EXPECT_EQ(progress.stage, failure::Stage::WritingRecord);
      EXPECT_EQ(progress.index, madeIn[k - 1]);
      EXPECT_EQ(files.calls(HostCall::Write), k);
      EXPECT_EQ(contents("XOLT-PC.NEW"), all.substr(0, begin + (f.error == 0 ? stores : 0)));
    }
  }
}

// Hand-overs go over while the records are written once a call's worth
// waits: the limit's bytes, or the stretch full of buffers (the first call
// from the writer's first room, the later ones from its full room). A
// string longer than the stretch goes over at once. A failure there is
// raised there.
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
    EXPECT_EQ(failureOf([&] { writeRecords(writer, c.records, &progress); }), "Device fault");
    const std::size_t end = sizes[0] + sizes[1];
    EXPECT_EQ(progress.index, 1 + testsupport::countLineEnds(all.substr(0, end - 1)));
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
  const int fd = host::hostFiles().openForReading("SRC.DEF");
  ASSERT_GE(fd, 0);
  host::FileIdentity source;
  ASSERT_EQ(host::hostFiles().identity(fd, source), 0);
  host::hostFiles().close(fd);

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
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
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
