#include "layout/derivations.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "failure/run_failure.h"
#include "layout/change_line.h"

namespace defmorph::layout {
namespace {

struct Case {
  const char* name;
  std::function<void(SourceValues&)> given;
  std::function<void(const SourceValues&)> expect;
};

TEST(Derivations, EachRuleChangesItsElementOnlyWhenItsConditionHolds) {
  const Case cases[] = {
      {"E030 of 150 becomes 99", [](auto& v) { v.numbers[30] = 150; },
       [](auto& v) { EXPECT_EQ(v.numbers[30], 99.f); }},
      {"E030 of 99.5 becomes 99", [](auto& v) { v.numbers[30] = 99.5f; },
       [](auto& v) { EXPECT_EQ(v.numbers[30], 99.f); }},
      {"E030 of 99.25 becomes 99", [](auto& v) { v.numbers[30] = 99.25f; },
       [](auto& v) { EXPECT_EQ(v.numbers[30], 99.f); }},
      {"E030 of 99 stays", [](auto& v) { v.numbers[30] = 99; },
       [](auto& v) { EXPECT_EQ(v.numbers[30], 99.f); }},
      {"E030 of -5 stays", [](auto& v) { v.numbers[30] = -5; },
       [](auto& v) { EXPECT_EQ(v.numbers[30], -5.f); }},
      {"colon-less E057 and E058 get E059 in front",
       [](auto& v) {
         v.strings[59] = "C:";
         v.strings[57] = "\\DATA";
         v.strings[58] = "WORK";
       },
       [](auto& v) {
         EXPECT_EQ(v.strings[57], "C:\\DATA");
         EXPECT_EQ(v.strings[58], "C:WORK");
       }},
      {"empty E057 becomes a copy of E059", [](auto& v) { v.strings[59] = "X"; },
       [](auto& v) {
         EXPECT_EQ(v.strings[57], "X");
         EXPECT_EQ(v.strings[58], "X");
       }},
      {"a colon anywhere keeps the string",
       [](auto& v) {
         v.strings[59] = "C:";
         v.strings[57] = "DATA:";
         v.strings[58] = ":";
       },
       [](auto& v) {
         EXPECT_EQ(v.strings[57], "DATA:");
         EXPECT_EQ(v.strings[58], ":");
       }},
      {"empty E059 leaves E057 unchanged", [](auto& v) { v.strings[57] = "DATA"; },
       [](auto& v) {
         EXPECT_EQ(v.strings[57], "DATA");
         EXPECT_EQ(v.strings[59], "");
       }},
      {"E111, E132, E164 above E069 become E069",
       [](auto& v) {
         v.numbers[69] = 50;
         v.numbers[111] = 50.5f;
         v.numbers[132] = 80;
         v.numbers[164] = 1e30f;
       },
       [](auto& v) {
         EXPECT_EQ(v.numbers[111], 50.f);
         EXPECT_EQ(v.numbers[132], 50.f);
         EXPECT_EQ(v.numbers[164], 50.f);
       }},
      {"equal or smaller values stay",
       [](auto& v) {
         v.numbers[69] = 50;
         v.numbers[111] = 50;
         v.numbers[132] = -80;
         v.numbers[164] = 49.99f;
       },
       [](auto& v) {
         EXPECT_EQ(v.numbers[111], 50.f);
         EXPECT_EQ(v.numbers[132], -80.f);
         EXPECT_EQ(v.numbers[164], 49.99f);
       }},
      {"empty E168 makes E107 32767", [](auto& v) { v.numbers[107] = 12; },
       [](auto& v) { EXPECT_EQ(v.numbers[107], 32767.f); }},
      {"E168 of one blank leaves E107",
       [](auto& v) {
         v.numbers[107] = 12;
         v.strings[168] = " ";
       },
       [](auto& v) { EXPECT_EQ(v.numbers[107], 12.f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceValues values;
    c.given(values);
    SourceValues observed = values;
    const SourceValues before = values;
    applyDerivations(values);
    c.expect(values);
    // Observed, the rules change the same values, and every change they
    // tell of is one they made.
    applyDerivations(observed, [&](const DerivedChange& change) {
      EXPECT_EQ(change.stringBefore, before.strings[change.element]);
      EXPECT_EQ(change.numberBefore, before.numbers[change.element]);
      EXPECT_EQ(change.stringAfter, values.strings[change.element]);
      EXPECT_EQ(change.numberAfter, values.numbers[change.element]);
    });
    EXPECT_EQ(observed.strings, values.strings);
    EXPECT_EQ(observed.numbers, values.numbers);
  }
}

TEST(Derivations, ChangesToldInOrderWithTheirRules) {
  SourceValues values;
  values.numbers[30] = 150;
  values.strings[57] = "DATA";
  values.strings[58] = "B:WORK";
  values.strings[59] = "C:";
  values.numbers[69] = 10;
  values.numbers[132] = 10;
  values.numbers[111] = 11;
  values.numbers[164] = 12;
  values.strings[168] = "x";
  std::string told;
  applyDerivations(values, [&](const DerivedChange& change) {
    told += std::string(change.rule) + " " + std::to_string(change.element) + "; ";
  });
  EXPECT_EQ(told, "LimitE030 30; ColonPrefix 57; LimitToE069 111; LimitToE069 164; ");
  values.strings[168] = "";
  told.clear();
  applyDerivations(values, [&](const DerivedChange& change) { told += change.rule; });
  EXPECT_EQ(told, "DefaultE107");
}

// Each kind of change as its line: numbers to the digit that reads back,
// strings with their bytes as they are, whatever they hold.
TEST(Derivations, ChangeLines) {
  SourceValues values;
  values.numbers[30] = 99.75f;
  values.strings[57] = "\\DATA \"1\"";
  values.strings[58] = "";
  values.strings[59] = "C:\xE1";
  values.numbers[69] = 0.1f;
  values.numbers[132] = 1e10f;
  values.numbers[107] = -2.5f;
  std::vector<std::string> lines;
  applyDerivations(values,
                   [&](const DerivedChange& change) { lines.push_back(changeLine(change)); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "E030 LimitE030: 99.75 -> 99",
                       "E057 ColonPrefix: \"\\DATA \"1\"\" -> \"C:\xE1\\DATA \"1\"\"",
                       "E058 ColonPrefix: \"\" -> \"C:\xE1\"",
                       "E132 LimitToE069: 1E+10 -> 0.1",
                       "E107 DefaultE107: -2.5 -> 32767",
                   }));
}

// The limit is written out, so that the test does not move with the constant.
TEST(Derivations, JoinLimit) {
  SourceValues values;
  values.strings[59] = std::string(16384, 'a');
  values.strings[57] = std::string(32767 - 16384, 'b');  // exactly at the limit
  values.strings[58] = ":";
  applyDerivations(values);
  EXPECT_EQ(values.strings[57].size(), 32767u);

  values.strings[57] = std::string(32767 - 16384 + 1, 'b');
  try {
    applyDerivations(values);
    FAIL() << "a join over the limit was made";
  } catch (const failure::RunFailure& failure) {
    EXPECT_EQ(failure.failure(), failure::Failure::IllegalFunctionCall);
  }
}

}  // namespace
}  // namespace defmorph::layout
