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
      {"other control bytes", std::string("\x01\x7f", 2), R"("\u0001\u007f")"},
      {"UTF-8 kept", "na\xc3\xafve", "\"na\xc3\xafve\""},
      {"stray byte", "bad\xffname", R"("bad\u00ffname")"},
      {"cut sequence", "\xc3", R"("\u00c3")"},
      {"overlong form", "\xc0\xaf", R"("\u00c0\u00af")"},
      {"surrogate", "\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
  };
  for (const auto& c : cases) {
    std::string json;
    appendJsonString(json, c.bytes);
    EXPECT_EQ(json, c.json) << c.name;
  }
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
  record.changes = {{"LimitE030", "E030", "150", "99"},
                    {"ColonPrefix", "E057", R"("X")", R"("C:X")"}};
  return record;
}

TEST(Manifest, LinesReadBack) {
  SourceRecord failed;
  failed.path = "broken/SHORT.DEF";
  failed.exitStatus = 255;
  takeReport(failed, "Input past end of file in line 152 of module DEFMORPH at address 2000:0020");
  EXPECT_EQ(failed.failure, "Input past end of file");
  EXPECT_EQ(failed.failureLine, 152u);

  const std::string line = manifestLine(converted("a/\"x\".DEF"));
  const auto object = readJsonObject(line.substr(0, line.size() - 1));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->at("path").value, "a/\"x\".DEF");
  EXPECT_EQ(object->at("outcome").value, "converted");
  EXPECT_EQ(object->at("failure").value, "null");
  EXPECT_EQ(object->at("changes").value,
            R"([{"rule":"LimitE030","element":"E030","before":150,"after":99},)"
            R"({"rule":"ColonPrefix","element":"E057","before":"X","after":"C:X"}])");

  const std::string text = manifestLine(converted("ok.DEF")) + manifestLine(failed) +
                           manifestLine(converted("bad\xff.DEF")) + runLine({}) +
                           manifestLine(converted("cut.DEF")).substr(0, 40);
  const auto earlier = readManifest(text);
  ASSERT_EQ(earlier.size(), 3u) << "the run's line and the cut line name no source";
  ASSERT_TRUE(earlier.at("ok.DEF"));
  EXPECT_EQ(earlier.at("ok.DEF")->targetSha256, "bb");
  EXPECT_EQ(earlier.at("ok.DEF")->targetBytes, 20u);
  EXPECT_FALSE(earlier.at("broken/SHORT.DEF")) << "a failed source was not converted";
  EXPECT_TRUE(earlier.at("bad\xff.DEF")) << "found by the bytes of its name";
}

TEST(Manifest, ReportsOfOtherShapes) {
  for (const char* report : {"", "Segmentation fault", "Disk full in line x"}) {
    SourceRecord record;
    takeReport(record, report);
    EXPECT_EQ(record.failure, *report ? report : "no report");
    EXPECT_FALSE(record.failureLine) << report;
  }
}

TEST(Json, ObjectsThatDoNotRead) {
  for (const char* line : {"", "{", R"({"a":1)", R"({"a":"x)", R"({"a":[1,2})", R"({"a":1} x)",
                           R"({"a":"\q"})", R"(["a"])"})
    EXPECT_FALSE(readJsonObject(line)) << line;
  EXPECT_EQ(readJsonObject(R"({"a":"\u00ff\n"})")->at("a").value, "\xc3\xbf\n");
}

}  // namespace
}  // namespace defmorph::batch
