#include "valuetext/value_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "failure/run_failure.h"
#include "platform/platform.h"
#include "support/faulty_files.h"
#include "support/temp_directory.h"

namespace defmorph::valuetext {
namespace {

using failure::Failure;
using failure::RunFailure;

// One expected result of a request: a string, a number or a failure.
using Expected = std::variant<std::string, float, Failure>;

struct Case {
  const char* name;
  std::string bytes;
  std::string kinds;  // 'S' or 'N' per request
  std::vector<Expected> expected;
};

std::string describe(const Expected& e) {
  if (const auto* s = std::get_if<std::string>(&e)) return "string \"" + *s + "\"";
  if (const auto* n = std::get_if<float>(&e)) return "number " + std::to_string(*n);
  return std::string("failure ") + std::string(failure::failureText(std::get<Failure>(e)));
}

bool sameNumber(float a, float b) { return a == b && std::signbit(a) == std::signbit(b); }

void expectReads(host::HostFiles& files, const std::string& path, const Case& c) {
  ValueReader reader(files);
  reader.open(path);
  ASSERT_EQ(c.kinds.size(), c.expected.size()) << c.name;
  for (std::size_t i = 0; i < c.kinds.size(); ++i) {
    Expected got;
    try {
      reader.beginGroup();
      if (c.kinds[i] == 'S')
        got = std::string(reader.readString());
      else
        got = reader.readNumber();
      reader.endGroup();
    } catch (const RunFailure& failure) {
      got = failure.failure();
    }
    const bool same = got.index() == c.expected[i].index() &&
                      (std::holds_alternative<float>(got)
                           ? sameNumber(std::get<float>(got), std::get<float>(c.expected[i]))
                           : got == c.expected[i]);
    EXPECT_TRUE(same) << c.name << ", request " << i + 1 << ": got " << describe(got)
                      << ", expected " << describe(c.expected[i]);
  }
}

// A source is held whole when its length is known, and goes block by block
// when it is not; one that grows past the length said goes on in blocks
// from there, mid-item too. Each way gives the same items, and so does each
// case after an item of its own, with its bytes in the window already read.
void expectReads(const Case& c) {
  const Case after = [&c] {
    Case read{c.name, "x," + c.bytes, "S" + c.kinds, {std::string("x")}};
    read.expected.insert(read.expected.end(), c.expected.begin(), c.expected.end());
    return read;
  }();
  for (const Case* read : {&c, &after}) {
    SCOPED_TRACE(read == &c ? "first in the file" : "after an item");
    testsupport::TempDirectory directory;
    directory.write("SOURCE.DEF", read->bytes);
    const long long size = static_cast<long long>(read->bytes.size());
    const std::pair<const char*, long long> lengths[] = {
        {"length known", -1},
        {"length unknown", 0},
        {"grows past its first byte", 1},
        {"grows past its first half", size / 2},
    };
    for (const auto& [way, length] : lengths) {
      SCOPED_TRACE(way);
      testsupport::FaultyFiles files;
      files.sayLength(length);
      expectReads(files, directory.pathOf("SOURCE.DEF"), *read);
    }
  }
}

using namespace std::string_literals;
constexpr Failure Past = Failure::InputPastEndOfFile;

TEST(ValueReader, LineEndsAndSeparators) {
  const Case cases[] = {
      {"empty file", "", "S", {Past}},
      {"spaces only", "   ", "N", {Past}},
      {"last line with CR LF", "a\r\n", "SS", {"a"s, Past}},
      {"last item without line end", "abc", "SS", {"abc"s, Past}},
      {"one more CR LF", "a\r\n\r\n", "SSS", {"a"s, ""s, Past}},
      {"lines of three", "1,2,3\r\n4,5,6\r\n", "NNNNNNN", {1.f, 2.f, 3.f, 4.f, 5.f, 6.f, Past}},
      {"one per line", "1\r\n2\r\n3\r\n", "NNN", {1.f, 2.f, 3.f}},
      {"blank line", "a\r\n\r\nb\r\n", "SSS", {"a"s, ""s, "b"s}},
      {"comma before line end", "1,2,\r\n", "NNNN", {1.f, 2.f, 0.f, Past}},
      {"lone CR", "a\rb", "SS", {"a"s, "b"s}},
      {"LF alone ends nothing", "ab\ncd,ef", "SS", {"abcd"s, "ef"s}},
      {"LF inside a number", "5\n6,", "N", {56.f}},
      {"CR right after LF dropped", "a\n\rb,c", "SS", {"ab"s, "c"s}},
      {"tab inside a number", "12\t34,", "N", {1234.f}},
      {"space ends a number", "12 34,", "NN", {12.f, 34.f}},
      {"space ends a long number", "100000000 200000000000000000,5", "NNN", {1e8f, 2e17f, 5.f}},
      {"spaces before comma make no item", "1  ,2  \r\n3", "NNN", {1.f, 2.f, 3.f}},
      {"spaces after a string", "a  ,b", "SS", {"a"s, "b"s}},
      {"end mark",
       "ab\x1A"
       "cd,e",
       "SS",
       {"ab"s, Past}},
      {"end mark stays reached", "a,\x1A,b", "SSS", {"a"s, Past, Past}},
  };
  for (const Case& c : cases) expectReads(c);
}

TEST(ValueReader, QuotedItems) {
  const Case cases[] = {
      {"spaces and comma inside quotes", "  \" a,b \" ,x", "SS", {" a,b "s, "x"s}},
      {"leading blanks dropped, trailing tab kept", " \tabc  \t  ,", "S", {"abc  \t"s}},
      {"bytes after the closing quote", "\"abc\"xyz,", "SS", {"abc"s, "xyz"s}},
      {"no closing quote", "\"ab\r\ncd", "SS", {"ab\r\ncd"s, Past}},
      {"quote inside an item", "a\"b,", "S", {"a\"b"s}},
      {"CR LF inside quotes", "\"a\r\nb\",c", "SS", {"a\r\nb"s, "c"s}},
      {"closing quote then line end", "\"a\" \r\nb", "SS", {"a"s, "b"s}},
      {"quote after a tab is no quoted item", "\t\"ab\"cd,e", "SS", {"ab"s, "e"s}},
      {"empty value in quotes after a tab", "\t\"\"cd,e", "SS", {""s, "e"s}},
      {"quoted number is no number", "\"5\",", "N", {0.f}},
      {"bytes from 0x80 pass", "\"17.5\xE1\",\xFA\xF9", "SS", {"17.5\xE1"s, "\xFA\xF9"s}},
  };
  for (const Case& c : cases) expectReads(c);
}

TEST(ValueReader, NulBytes) {
  const Case cases[] = {
      {"dropped inside items and quotes", "a\0b,\"c\0d\""s, "SS", {"ab"s, "cd"s}},
      {"after the last line end begins one more item", "a\r\n\0"s, "SSS", {"a"s, ""s, Past}},
      {"after a closing quote begins the next item", "\"a\"  \0b"s, "SS", {"a"s, "b"s}},
      {"LF NUL CR ends the item at the CR", "a\n\0\rb"s, "SS", {"a"s, "b"s}},
  };
  for (const Case& c : cases) expectReads(c);
}

// Runs of dropped bytes and quoted line ends are taken in bulk: long ones
// that cross block boundaries must come out as the byte rules have it.
TEST(ValueReader, LongRunsAcrossBlocks) {
  const std::size_t run = 3 * ValueReader::BlockSize + 5;
  const std::string nuls(run, '\0');
  const std::string lfs(run, '\n');
  const std::string lines = [] {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "ab\t\r\n";
    return text;
  }();
  const Case cases[] = {
      {"NULs in and around a string", nuls + "a" + nuls + "b," + nuls, "SS", {"ab"s, ""s}},
      {"NULs inside quotes", "\"a" + nuls + "b\",c", "SS", {"ab"s, "c"s}},
      {"NULs among digits", "1" + nuls + "2 " + nuls + "3", "NN", {12.f, 3.f}},
      {"a file of NULs is one empty item", nuls, "SS", {""s, Past}},
      {"LFs dropped from a string, a CR after them too",
       "a" + lfs + "\rb" + lfs + "\r\rc",
       "SS",
       {"ab"s, "c"s}},
      {"quoted line ends and tabs kept", "\"" + lines + "\",x", "SS", {lines, "x"s}},
      {"quoted text stops at the end mark", "\"" + lines + "\x1A" + lines, "SS", {lines, Past}},
  };
  for (const Case& c : cases) expectReads(c);
}

// Bytes are looked at many side by side, up to sixty-four at a time: a byte
// with a role must be seen at every place among them, and a tab, which only
// looks like one, passed.
TEST(ValueReader, RoleBytesAtEveryPlaceOfARun) {
  for (std::size_t k = 0; k < 200; ++k) {
    const std::string head(k + 1, 'a'), tail(200 - k, 'b');
    const std::string number = "." + std::string(k, '0') + "5";
    const Case cases[] = {
        {"comma", head + "," + tail + ",", "SS", {head, tail}},
        {"CR", head + "\r" + tail, "SS", {head, tail}},
        {"tab", head + "\t" + tail + ",", "S", {head + "\t" + tail}},
        {"NUL", head + '\0' + tail + ",", "S", {head + tail}},
        {"end mark", head + "\x1A" + tail, "SS", {head, Past}},
        {"closing quote", "\"" + head + "\"" + tail + ",", "SS", {head, tail}},
        {"space ends a number",
         number + " 2",
         "NN",
         {static_cast<float>(std::strtod(number.c_str(), nullptr)), 2.f}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(k) + " bytes");
      expectReads(c);
    }
  }
}

TEST(ValueReader, Numbers) {
  const Case cases[] = {
      {"forms",
       ".5,1E,2.5D1,1.2.3,7-,12abc,abc,,-\r\n",
       "NNNNNNNNN",
       {0.5f, 1.f, 25.f, 1.2f, 7.f, 12.f, 0.f, 0.f, -0.f}},
      {"largest single", "3.4028235E+38", "N", {3.4028234663852886e38f}},
      {"beyond single", "3.4028236E+38", "N", {Failure::Overflow}},
      {"tiny goes to zero keeping its sign", "1E-50,-1E-50", "NN", {0.f, -0.f}},
      {"suffix", "40000%", "N", {Failure::TypeMismatch}},
      // Digits ended by a comma or a CR are taken in one pass up to 19 of
      // them, leading zeros counted; more go by the item rules.
      {"signs, points and zeros",
       "+5,-.5,007,.,-0,0.25\r\n",
       "NNNNNN",
       {5.f, -0.5f, 7.f, 0.f, -0.f, 0.25f}},
      {"19 digits and 20",
       "1234567890123456789,12345678901234567890,0.000000000000000001,0.0000000000000000001\r",
       "NNNN",
       {1234567890123456789.f, 12345678901234567890.f, 1e-18f, 1e-19f}},
      {"beyond the exact doubles",
       "9007199254740993,16777217\r",
       "NN",
       {9007199254740992.f, 16777216.f}},
  };
  for (const Case& c : cases) expectReads(c);
}

// The bounds are written out: a test that took them from the reader would
// move with them.
TEST(ValueReader, ItemLimit) {
  const std::string full(32766, 'x');
  const std::string quotedFull(32765, 'q');
  const std::string longValue(20000, 'v');
  const Case cases[] = {
      {"longest item", full + ",y", "SS", {full, "y"s}},
      {"one byte more (32,767)", full + "x,y", "S", {Failure::IllegalFunctionCall}},
      {"one byte more after a dropped NUL", full + "\0x,y"s, "S", {Failure::IllegalFunctionCall}},
      {"long value after a tab", "\t" + longValue + ",y", "SS", {longValue, "y"s}},
      {"longest quoted item counts its quote",
       "\"" + quotedFull + "\",y",
       "SS",
       {quotedFull, "y"s}},
      {"quoted one byte more", "\"" + quotedFull + "q\"", "S", {Failure::IllegalFunctionCall}},
  };
  for (const Case& c : cases) expectReads(c);
}

// Items, quotes and the byte given back land on every block boundary.
TEST(ValueReader, ItemsAcrossBlocks) {
  std::string bytes;
  Case c{"across blocks", "", "", {}};
  for (int i = 0; i < 700; ++i) {
    const std::string text = std::string(static_cast<std::size_t>(i % 7), 'a' + i % 26);
    bytes += i % 3 == 0 ? "\"" + text + "\" " : text;
    bytes += i % 5 == 0 ? "\r\n" : ",";
    c.kinds += 'S';
    c.expected.push_back(text);
  }
  c.bytes = bytes;
  expectReads(c);

  // A CR as the last byte read: the LF after it is still to come.
  const std::string head(ValueReader::BlockSize - 3, 'a');
  expectReads(
      {"CR at the end of a block", head + ",b\r\n\rc,d", "SSSSS", {head, "b"s, ""s, "c"s, "d"s}});
}

TEST(ValueReader, ReadFailures) {
  struct FailureCase {
    int error;
    Failure failure;
  };
  const FailureCase cases[] = {
      {EIO, Failure::DeviceIoError},
      {EACCES, Failure::PathFileAccessError},
      {EAGAIN, Failure::PermissionDenied},
      {ENOMEDIUM, Failure::DiskNotReady},
  };
  testsupport::TempDirectory directory;
  directory.write("SOURCE.DEF", std::string(1000, 'a'));
  for (const FailureCase& f : cases) {
    testsupport::FaultyFiles files;
    files.failAt(testsupport::HostCall::Read, 2, f.error);
    const Case c{"second block refused", "", "S", {f.failure}};
    expectReads(files, directory.pathOf("SOURCE.DEF"), c);
  }
}

TEST(ValueReader, OpenFailures) {
  testsupport::TempDirectory directory;
  directory.write("THERE.DEF", "1");
  ::mkdir(directory.pathOf("SUB").c_str(), 0755);
  struct OpenCase {
    std::string name;
    Failure failure;
  };
  const OpenCase cases[] = {
      {"", Failure::BadFileNameOrNumber},
      {directory.pathOf("A*.DEF"), Failure::BadFileName},
      {directory.pathOf("MISSING.DEF"), Failure::FileNotFound},
      {directory.pathOf("NODIR/THERE.DEF"), Failure::PathNotFound},
      {directory.pathOf("SUB"), Failure::PathFileAccessError},
  };
  for (const OpenCase& c : cases) {
    ValueReader reader(platform::hostFiles());
    try {
      reader.open(c.name);
      ADD_FAILURE() << c.name << " opened";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(failure.failure(), c.failure) << c.name << ": " << failure.text();
    }
    EXPECT_FALSE(reader.isOpen());
  }
}

}  // namespace
}  // namespace defmorph::valuetext
