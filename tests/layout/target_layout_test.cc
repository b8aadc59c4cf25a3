#include "layout/target_layout.h"

#include <gtest/gtest.h>

#include <map>

#include "layout/source_layout.h"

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
