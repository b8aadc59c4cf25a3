#include "layout/target_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "layout/derivations.h"
#include "layout/source_layout.h"
#include "platform/platform.h"
#include "support/source_builder.h"
#include "support/temp_directory.h"
#include "valuetext/value_reader.h"
#include "valuetext/value_writer.h"

namespace defmorph::layout {
namespace {

TEST(TargetLayout, PublishedTotals) {
  std::map<ItemKind, int> kinds;
  std::map<int, int> recordsBySize;
  int items = 0, defaultNumbers = 0, defaultStrings = 0;
  for (const TargetRecord& record : TargetLayout) {
    ++recordsBySize[record.count];
    for (int i = 0; i < record.count; ++i) {
      const TargetItem& item = record.items[i];
      ++items;
      ++kinds[item.kind];
      const bool isDefault = item.element == 0 && item.compute == Computed::None &&
                             item.text == ConstantText::Empty && item.number == 0;
      if (isDefault) {
        defaultNumbers += item.kind == ItemKind::Single;
        defaultStrings += item.kind == ItemKind::String;
      }
    }
  }
  EXPECT_EQ(TargetLayout.size(), 112u);
  EXPECT_EQ(items, 331);
  EXPECT_EQ(kinds[ItemKind::String], 131);
  EXPECT_EQ(kinds[ItemKind::Single], 198);
  EXPECT_EQ(kinds[ItemKind::Double], 2);
  EXPECT_EQ(defaultNumbers, 22);
  EXPECT_EQ(defaultStrings, 13);
  EXPECT_EQ(recordsBySize, (std::map<int, int>{{1, 2}, {2, 29}, {3, 59}, {4, 17}, {5, 4}, {6, 1}}));
}

// Every element the target writes is read, in the kind the target gives it;
// a double item is the numeric value of a string element.
TEST(TargetLayout, ElementsAgreeWithTheSourceLayout) {
  std::map<int, char> sourceKind;
  for (const SourceGroup& group : SourceLayout)
    for (std::size_t i = 0; i < group.kinds.size(); ++i)
      sourceKind[group.first + static_cast<int>(i)] = group.kinds[i];

  int record = 0;
  for (const TargetRecord& target : TargetLayout) {
    ++record;
    for (int i = 0; i < target.count; ++i) {
      const TargetItem& item = target.items[i];
      if (item.element == 0) continue;
      const char expected = item.kind == ItemKind::Single ? 'N' : 'S';
      EXPECT_EQ(sourceKind.at(item.element), expected)
          << "R" << record << " item " << i + 1 << " E" << item.element;
    }
  }
}

// The lines where each kind of item shows, for a source whose elements
// name themselves: an element as a string and as a number, the defaults,
// the constant marks, the computed items and the list records.
TEST(TargetLayout, WritesEachKindOfItem) {
  testsupport::SourceBuilder builder;
  builder.items[252] = "2";
  builder.items[46] = "\"  12.5 volts\"";
  builder.items[30] = "-1234567.5";
  builder.items[31] = "0.0000001";
  builder.trailingList = {"\"a, b\"", "\"\xE1\xFA\""};
  testsupport::TempDirectory directory;
  directory.enter();
  directory.write("SOURCE.DEF", builder.build());

  valuetext::ValueReader reader(platform::hostFiles());
  reader.open("SOURCE.DEF");
  failure::Progress progress;
  SourceValues values = readSourceDefinition(
      reader, [] {}, progress);
  reader.close();
  applyDerivations(values);
  valuetext::ValueWriter writer(platform::hostFiles());
  writer.create("xolt-pc.new");
  writeTargetDefinition(values, writer, progress);
  writer.close();

  const std::string target = directory.read("XOLT-PC.NEW");
  ASSERT_TRUE(target.ends_with("\r\n"));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < target.size();) {
    const std::size_t end = target.find("\r\n", at);
    lines.push_back(target.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 114u);
  const std::pair<int, std::string> expected[] = {
      {1, "\"17.5\xE1\",\"S002\",\"S003\""},
      {3, "7,8,9"},
      {6, "15,16,0,0"},
      {7, "\"S019\",\"S020\",\"S021\",\"S022\",\"S023\",\"\""},
      {9, "0,29,-1234568"},
      {10, ".0000001,\"S032\""},
      {15, "12.5,0,0"},  // E046 and E047 by their numeric value
      {18, "\"S055\",\"S056\",\"S059S057\",\"S059S058\""},
      {53, "\"S153\",\"S154\",\"S155\xFA\""},
      {55, "\"S159\""},
      {103, "295,\"S155\xFAS156S157S178S158S159\""},
      {109, "\"\",\"\",\"\",\"\",99"},
      {111, "318,\"\",\"\",0,\"\xFA\xF9oO\""},
      {112, "\"S177\",-1"},
      {113, "\"a, b\""},
      {114, "\"\xE1\xFA\""},
  };
  for (const auto& [line, text] : expected) EXPECT_EQ(lines[line - 1], text) << "line " << line;
}

}  // namespace
}  // namespace defmorph::layout
