#include "valuetext/value_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "failure/run_failure.h"
#include "platform/platform.h"
#include "support/faulty_files.h"
#include "support/temp_directory.h"
#include "valuetext/value_writer_fixture.h"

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
    EXPECT_EQ(convert(platform::hostFiles(), c.records), c.bytes);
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

// Memory lent for the first room (the run's spent read block) changes
// nothing but where the bytes wait: the same calls, the same file, a
// failing hand-over raised where it was made, and the memory never freed.
TEST_F(ValueWriterTest, LentFirstRoomWritesAsItsOwn) {
  const std::vector<std::pair<const char*, std::vector<Record>>> cases = {
      {"short file", {{str("abc"), single(1)}}},
      {"long string", {{str(repeated("x", 2000))}}},
      {"buffers fill the first room", std::vector<Record>(10300, Record{str("0123456789")})},
      {"lasting strings", std::vector<Record>(40, Record{lasting(repeated("l", 30000))})},
  };
  for (const auto& [name, records] : cases) {
    SCOPED_TRACE(name);
    const auto written = [&, &records = records](bool lend, int failingCall) {
      std::vector<char> lent(lend ? ValueWriter::FirstRoomSize : 0);
      FaultyFiles files;
      if (failingCall > 0) files.failAt(HostCall::Write, failingCall, EIO);
      ValueWriter writer(files);
      writer.create("xolt-pc.new", std::nullopt, lent);
      const std::string failure = failureOf([&] {
        writeRecords(writer, records);
        writer.close();
      });
      return std::tuple(files.writeSizes(), files.calls(HostCall::WritePieces),
                        files.calls(HostCall::Write), contents("XOLT-PC.NEW"), failure);
    };
    EXPECT_EQ(written(true, 0), written(false, 0));
    EXPECT_EQ(written(true, 2), written(false, 2));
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
    EXPECT_EQ(convert(platform::hostFiles(), c.records), c.bytes);
    EXPECT_EQ(entries(), std::vector<std::string>{"XOLT-PC.NEW"});
  }
}

TEST_F(ValueWriterTest, LowerCaseTargetIsRewrittenInPlace) {
  store("xolt-pc.new", repeated("old\r\n", 300), fs::perms::owner_read | fs::perms::owner_write);
  ValueWriter writer(platform::hostFiles());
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
  ValueWriter writer(platform::hostFiles());
  EXPECT_EQ(failureOf([&] { writer.create("xolt-pc.new"); }), "Path/File access error");
  EXPECT_FALSE(writer.isOpen());
}

TEST_F(ValueWriterTest, NoMemoryForTheBuffer) {
  const std::string old = "old\r\n";
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "no file yet");
    if (existing) store("XOLT-PC.NEW", old, fs::perms::owner_read | fs::perms::owner_write);
    ValueWriter writer(platform::hostFiles());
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

}  // namespace
}  // namespace defmorph::valuetext
