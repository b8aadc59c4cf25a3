#include "batch/audit.h"

#include <gtest/gtest.h>

namespace defmorph::batch {
namespace {

// Numbers with the digits that read back to the single-precision value the
// rule saw (where the target keeps 7); strings as their bytes.
TEST(Audit, ChangesAsTheRulesSawThem) {
  const struct {
    layout::DerivedChange change;
    ValueChange want;
  } cases[] = {
      {{"LimitE030", 30, "", "", 150, 99}, {"LimitE030", "E030", {false, "150"}, {false, "99"}}},
      {{"LimitE030", 30, "", "", 1908804096.0f, 99},
       {"LimitE030", "E030", {false, "1.9088041E+09"}, {false, "99"}}},
      {{"LimitToE069", 132, "", "", 1000.000122f, 1000},
       {"LimitToE069", "E132", {false, "1000.0001"}, {false, "1000"}}},
      {{"LimitToE069", 111, "", "", 0.1f, -0.0f},
       {"LimitToE069", "E111", {false, "0.1"}, {false, "-0"}}},
      {{"ColonPrefix", 58, "WORK", "C:WORK", 0, 0},
       {"ColonPrefix", "E058", {true, "WORK"}, {true, "C:WORK"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(changeOf(c.change), c.want) << c.want.before.text;
  EXPECT_EQ(shownValue({true, "a\"\x1b"}), R"("a\"\u001b")");
  EXPECT_EQ(shownValue({false, "1E+20"}), "1E+20");
}

}  // namespace
}  // namespace defmorph::batch
