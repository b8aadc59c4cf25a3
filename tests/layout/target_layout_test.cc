#include "layout/target_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "failure/run_failure.h"
#include "host/host.h"
#include "layout/derivations.h"
#include "layout/source_layout.h"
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
      if (item.element == 0 && item.compute == nullptr) {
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

}  // namespace
}  // namespace defmorph::layout

namespace defmorph::layout {
namespace {

// A written target read back item by item in the kinds it was written in
// gives the same strings and, to the digits written, the same numbers.
TEST(TargetLayout, WrittenFileReadsBack) {
  testsupport::SourceBuilder builder;
  builder.items[252] = "2";
  builder.items[46] = "\"  12.5 volts\"";
  builder.items[30] = "-1234567.5";
  builder.items[31] = "0.0000001";
  builder.trailingList = {"\"a, b\"", "\"\xE1\xFA\""};
  testsupport::TempDirectory directory;
  directory.enter();
  directory.write("SOURCE.DEF", builder.build());

  valuetext::ValueReader reader(host::hostFiles());
  reader.open("SOURCE.DEF");
  failure::Progress progress;
  SourceValues values = readSourceDefinition(
      reader, [] {}, progress);
  reader.close();
  applyDerivations(values);
  valuetext::ValueWriter writer(host::hostFiles());
  writer.create("xolt-pc.new");
  writeTargetDefinition(values, writer, progress);
  writer.close();

  valuetext::ValueReader back(host::hostFiles());
  back.open("XOLT-PC.NEW");
  std::string scratch;
  int record = 0;
  for (const TargetRecord& target : TargetLayout) {
    ++record;
    for (int i = 0; i < target.count; ++i) {
      const TargetItem& item = target.items[i];
      const ItemValue expected = item.compute ? item.compute(values, item.element, scratch)
                                 : item.kind == ItemKind::String
                                     ? ItemValue{values.strings[item.element]}
                                     : ItemValue{{}, values.numbers[item.element]};
      if (item.kind == ItemKind::String) {
        EXPECT_EQ(back.readString(), item.element || item.compute ? expected.text : "")
            << "R" << record << " item " << i + 1;
      } else {
        const double number = item.element || item.compute ? expected.number : 0;
        EXPECT_NEAR(back.readNumber(), number, std::abs(number) * 1e-6)
            << "R" << record << " item " << i + 1;
      }
    }
  }
  for (const valuetext::ValueString& entry : values.trailingList)
    EXPECT_EQ(back.readString(), entry);
  EXPECT_THROW(back.readString(), failure::RunFailure);
}

}  // namespace
}  // namespace defmorph::layout
