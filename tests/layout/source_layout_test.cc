#include "layout/source_layout.h"

#include <gtest/gtest.h>

#include "failure/run_failure.h"
#include "platform/platform.h"
#include "support/source_builder.h"
#include "support/temp_directory.h"

namespace defmorph::layout {
namespace {

using testsupport::SourceBuilder;

TEST(SourceLayout, PublishedTotals) {
  int elements = 0, strings = 0, statusPoints = 0, next = 1;
  std::vector<int> conditional;
  for (std::size_t g = 0; g < SourceLayout.size(); ++g) {
    const SourceGroup& group = SourceLayout[g];
    EXPECT_EQ(group.first, next) << "group " << g + 1 << " does not follow its predecessor";
    next = group.first + static_cast<int>(group.kinds.size());
    for (const char kind : group.kinds) {
      ASSERT_TRUE(kind == 'S' || kind == 'N');
      ++elements;
      strings += kind == 'S';
    }
    statusPoints += (group.flags & StatusLine) != 0;
    if (group.flags & Conditional) conditional.push_back(static_cast<int>(g) + 1);
  }
  EXPECT_EQ(SourceLayout.size(), 106u);
  EXPECT_EQ(elements, 318);
  EXPECT_EQ(strings, 123);
  EXPECT_EQ(elements - strings, 195);
  EXPECT_EQ(statusPoints, 17);
  EXPECT_EQ(conditional, (std::vector<int>{27, 106}));
  EXPECT_EQ(SourceLayout[84].first, TrailingListCount);  // group 85 begins with the count
}

TEST(SourceLayout, PelkSuffixTest) {
  struct Case {
    const char* e001;
    bool holds;
  };
  const Case cases[] = {{"Harbour Pelk", true}, {"Pelk", true}, {"PELK", false},
                        {"Site pelk", false},   {"elk", false}, {"", false},
                        {"Pelk ", false},       {"xPelk", true}};
  for (const Case& c : cases) EXPECT_EQ(pelkSuffixTest(c.e001), c.holds) << '"' << c.e001 << '"';
}

struct Reading {
  SourceValues values;
  int statusLines = 0;
};

Reading readSource(const std::string& bytes) {
  testsupport::TempDirectory directory;
  directory.write("SOURCE.DEF", bytes);
  valuetext::ValueReader reader(platform::hostFiles());
  reader.open(directory.pathOf("SOURCE.DEF"));
  Reading reading;
  failure::Progress progress;
  reading.values = readSourceDefinition(
      reader, [&] { ++reading.statusLines; }, progress);
  return reading;
}

TEST(SourceLayout, ReadsEveryElementInItsKind) {
  const Reading reading = readSource(SourceBuilder{}.build());
  EXPECT_EQ(reading.statusLines, 17);
  for (const SourceGroup& group : SourceLayout) {
    for (int i = 0; i < static_cast<int>(group.kinds.size()); ++i) {
      const int element = group.first + i;
      if (element == 1) continue;
      if (group.kinds[i] == 'S')
        EXPECT_EQ(std::string_view(reading.values.strings[element]),
                  SourceBuilder::defaultItem(element, true));
      else
        EXPECT_EQ(reading.values.numbers[element], float(element)) << "E" << element;
    }
  }
}

TEST(SourceLayout, ConditionalGroups) {
  SourceBuilder builder;
  builder.pelk = false;
  const Reading without = readSource(builder.build());
  EXPECT_EQ(without.statusLines, 17);
  for (const int element : {83, 317, 318}) EXPECT_EQ(without.values.numbers[element], 0.f);
  EXPECT_EQ(without.values.numbers[85], 85.f);  // still in step after the skipped group

  builder.pelk = true;
  const Reading with = readSource(builder.build());
  for (const int element : {83, 317, 318}) EXPECT_EQ(with.values.numbers[element], float(element));
}

TEST(SourceLayout, TrailingListCount) {
  struct Case {
    const char* count;
    std::size_t entries;
  };
  const Case cases[] = {{"0", 0}, {"-3", 0},  {"0.5", 0}, {"99.5", 0}, {"100", 0},
                        {"1", 1}, {"2.5", 2}, {"99", 99}, {"1.0", 1}};
  for (const Case& c : cases) {
    SourceBuilder builder;
    builder.items[TrailingListCount] = c.count;
    for (int k = 1; k <= 100; ++k) builder.trailingList.push_back("entry " + std::to_string(k));
    const Reading reading = readSource(builder.build());
    ASSERT_EQ(reading.values.trailingList.size(), c.entries) << "count " << c.count;
    if (c.entries > 0) {
      EXPECT_EQ(std::string_view(reading.values.trailingList.back()),
                "entry " + std::to_string(c.entries));
    }
  }
}

TEST(SourceLayout, LineShapesGiveTheSameValues) {
  SourceBuilder builder;
  builder.items[TrailingListCount] = "2";
  builder.trailingList = {"\"one, two\"", "three"};
  const SourceValues byGroup = readSource(builder.build()).values;
  for (const auto shape : {SourceBuilder::Shape::ItemPerLine, SourceBuilder::Shape::OneLine}) {
    builder.shape = shape;
    const SourceValues other = readSource(builder.build()).values;
    EXPECT_EQ(other.strings, byGroup.strings);
    EXPECT_EQ(other.numbers, byGroup.numbers);
    EXPECT_EQ(other.trailingList, byGroup.trailingList);
  }
}

TEST(SourceLayout, ProgressNamesTheElementAtFault) {
  const std::string full = SourceBuilder{}.build();
  // Cut after the item of E057 and its line end: E058 is the one missing.
  const std::size_t at = full.find("S057") + 4;
  testsupport::TempDirectory directory;
  directory.write("SOURCE.DEF", full.substr(0, at));
  valuetext::ValueReader reader(platform::hostFiles());
  reader.open(directory.pathOf("SOURCE.DEF"));
  failure::Progress progress;
  int statusLines = 0;
  try {
    readSourceDefinition(
        reader, [&] { ++statusLines; }, progress);
    FAIL() << "a short source was read whole";
  } catch (const failure::RunFailure& failure) {
    EXPECT_EQ(failure.failure(), failure::Failure::InputPastEndOfFile);
  }
  EXPECT_EQ(progress.stage, failure::Stage::ReadingElement);
  EXPECT_EQ(progress.index, 58);
  EXPECT_EQ(statusLines, 2);
}

}  // namespace
}  // namespace defmorph::layout
