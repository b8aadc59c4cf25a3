#include "batch/manifest.h"

#include <gtest/gtest.h>

#include "batch/json.h"

namespace defmorph::batch {
namespace {

TEST(JsonString, KeepsUtf8AndEscapesTheRest) {
  const struct {
    const char* name;
    std::string bytes;
    const char* json;
  } cases[] = {
      {"plain", "north/A.DEF", R"("north/A.DEF")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"line ends and tab", "a\nb\rc\td", R"("a\nb\rc\td")"},
      {"other control bytes", std::string("\x01\x7f\0", 3), R"("\u0001\u007f\u0000")"},
      {"UTF-8 kept", "na\xc3\xafve \xf0\x9f\x98\x80", "\"na\xc3\xafve \xf0\x9f\x98\x80\""},
      {"stray byte", "bad\xffname", R"("bad\udcffname")"},
      {"cut sequence", "\xc3", R"("\udcc3")"},
      {"overlong form", "\xc0\xaf", R"("\udcc0\udcaf")"},
      {"surrogate", "\xed\xa0\x80", R"("\udced\udca0\udc80")"},
  };
  for (const auto& c : cases) {
    std::string json;
    appendJsonString(json, c.bytes);
    EXPECT_EQ(json, c.json) << c.name;
  }
}

// Every kind of string the manifest meets goes out and comes back as the
// same bytes: each single byte, UTF-8 of every length, the sequences that
// are not UTF-8, and bytes at random.
TEST(JsonString, ReadsBackToTheSameBytes) {
  std::vector<std::string> strings = {"",
                                      "\xc3\xa9",
                                      "\xe2\x82\xac",
                                      "\xf0\x9f\x98\x80",
                                      "\xf4\x8f\xbf\xbf",
                                      "\xed\xa0\x80",
                                      "\xc0\x80",
                                      "\xf5\x80"};
  for (int byte = 0; byte < 256; ++byte) strings.emplace_back(1, static_cast<char>(byte));
  unsigned seed = 29;
  for (int i = 0; i < 2000; ++i) {
    std::string bytes;
    for (int n = i % 40; n > 0; --n) {
      seed = seed * 1103515245 + 12345;
      bytes += static_cast<char>(seed >> 16);
    }
    strings.push_back(bytes);
  }
  for (const std::string& bytes : strings) {
    std::string json;
    appendJsonString(json, bytes);
    const std::optional<JsonValue> value = readJsonValue(json);
    ASSERT_TRUE(value) << json;
    EXPECT_EQ(value->text, bytes) << json;
    EXPECT_EQ(isUtf8(bytes), json.find("\\udc") == json.npos) << json;
  }
}

TEST(Json, OnlyJsonReads) {
  for (const char* text : {"",
                           "{",
                           R"({"a":1)",
                           R"({"a":"x)",
                           R"({"a":[1,2})",
                           R"({"a":1} x)",
                           R"({"a":"\q"})",
                           R"({"a":tru})",
                           R"({"a":1 2})",
                           "{\"a\":\"x\ny\"}",
                           R"({"a":01})",
                           R"({"a":1.})",
                           R"({"a":.5})",
                           R"({"a":-})",
                           R"({"a":1e})",
                           R"({"a":+1})",
                           R"({"a":1,})",
                           R"({,"a":1})",
                           R"({"a":1,"a":2})",
                           R"({a:1})",
                           R"({"a":nul})",
                           R"({"a":"\ud83d"})",
                           R"({"a":"\ud83dx"})",
                           R"({"a":"\ude00"})",
                           R"({"a":"\udc7f"})",
                           R"({"a":"\u00g0"})",
                           "{\"a\":\"\xff\"}",
                           "{\"a\":\"\xc3\"}",
                           "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[["
                           "[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]"
                           "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"})
    EXPECT_FALSE(readJsonValue(text)) << text;

  const std::optional<JsonValue> value = readJsonValue(
      R"( {"s":"\ud83d\ude00\u00ff\/","n":-1.5e+3,"t":true,"f":false,"z":null,"a":[{},[]]} )");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->member("s")->text, "\xf0\x9f\x98\x80\xc3\xbf/") << "a pair is one code point";
  EXPECT_EQ(value->member("n")->text, "-1.5e+3");
  EXPECT_EQ(value->member("t")->kind, JsonValue::Kind::True);
  EXPECT_EQ(value->member("z")->kind, JsonValue::Kind::Null);
  EXPECT_EQ(value->member("a")->items.size(), 2u);
}

SourceRecord converted(std::string path) {
  SourceRecord record;
  record.path = std::move(path);
  record.outcome = Outcome::Converted;
  record.sourceBytes = 10;
  record.sourceSha256 = "aa";
  record.exitStatus = 0;
  record.targetBytes = 20;
  record.targetSha256 = "bb";
  record.changes = {{"LimitE030", "E030", {false, "150.000015"}, {false, "99"}},
                    {"ColonPrefix", "E057", {true, "X\xe1\xff"}, {true, "C:X\xe1\xff"}}};
  return record;
}

// A record read back is the record written, whatever bytes its strings
// hold; each string that is not UTF-8 has its hexadecimal twin.
TEST(Manifest, RecordsReadBackWhole) {
  SourceRecord failed;
  failed.path = "broken/SHORT.DEF";
  failed.exitStatus = 255;
  takeReport(failed, "Input past end of file in line 152 of module DEFMORPH at address 2000:0020");
  EXPECT_EQ(failed.failure, "Input past end of file");
  EXPECT_EQ(failed.failureLine, 152u);
  SourceRecord refused;
  refused.path = "c/new\nline \"x\".DEF";
  refused.failure = "Permission denied";

  const std::vector<SourceRecord> records = {
      converted("ok.DEF"), failed, refused, converted("bad\xff.DEF"), converted("bad\xc3\xbf.DEF")};
  std::string text;
  for (const SourceRecord& record : records) text += manifestLine(record);
  text += notSearchedLine({"shut", "Permission denied"});
  text += runLine({});
  text += manifestLine(converted("cut.DEF")).substr(0, 40);
  const EarlierManifest earlier = readManifest(text);
  ASSERT_EQ(earlier.size(), records.size()) << "the run's, the folder's and the cut line name none";
  for (const SourceRecord& record : records) {
    EXPECT_EQ(earlier.at(record.path).record, record) << record.path;
    EXPECT_EQ(earlier.at(record.path).line, manifestLine(record)) << record.path;
  }
  const std::string line = manifestLine(converted("bad\xff.DEF"));
  for (const char* twin : {R"("path_hex":"626164ff2e444546")", R"("before_hex":"58e1ff")",
                           R"("after_hex":"433a58e1ff")", R"("before":150.000015,)"})
    EXPECT_NE(line.find(twin), line.npos) << line;
  EXPECT_EQ(manifestLine(converted("ok.DEF")).find("ok.DEF\",\"path_hex"), std::string::npos);
  EXPECT_TRUE(savedWhole(earlier.at("ok.DEF").record));
  EXPECT_FALSE(savedWhole(earlier.at("broken/SHORT.DEF").record));
}

TEST(Manifest, ReportsOfOtherShapes) {
  for (const char* report : {"", "Segmentation fault", "Disk full in line x"}) {
    SourceRecord record;
    takeReport(record, report);
    EXPECT_EQ(record.failure, *report ? report : "no report");
    EXPECT_FALSE(record.failureLine) << report;
  }
}

TEST(Manifest, RunLines) {
  RunTotals totals;
  totals.state = RunState::Checkpoint;
  totals.sources = 3;
  totals.converted = 1;
  totals.notStarted = 2;
  EXPECT_EQ(runLine(totals),
            R"({"run":"checkpoint","sources":3,"converted":1,"failed":0,"skipped":0,)"
            R"("interrupted":0,"not_started":2,"changed":0,"not_searched":0,"exit_status":null})"
            "\n");
}

}  // namespace
}  // namespace defmorph::batch
