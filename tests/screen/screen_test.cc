#include "screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "failure/run_failure.h"
#include "support/grid_console.h"
#include "support/grid_picture.h"

namespace defmorph::screen {
namespace {

using namespace testsupport;

constexpr Colours Marked{14, 0};
constexpr std::string_view BlankRow =
    "                                                                                ";

// A grid whose every row shows its own label, so moves are visible.
void label(GridConsole& grid) {
  for (int row = 1; row <= ConsoleRows; ++row)
    grid.put(row, 1, "row " + std::to_string(row), {7, 0});
}

void expectCursor(const GridConsole& grid, int row, int column) {
  EXPECT_EQ(grid.cursorRow(), row);
  EXPECT_EQ(grid.cursorColumn(), column);
}

TEST(ScreenWriting, FitRuleAndColumn81) {
  struct Case {
    const char* name;
    int column;  // on row 5
    std::string text;
    bool lineEnd;
    int firstRow, firstColumn;  // where the first byte lands
    int cursorRow, cursorColumn;
  };
  const Case cases[] = {
      {"exactly the room left", 79, "ab", false, 5, 79, 5, 81},
      {"one byte more than the room", 79, "abc", false, 6, 1, 6, 4},
      {"exactly the room, line end", 79, "ab", true, 5, 79, 6, 1},
      {"one byte in the last column", 80, "a", false, 5, 80, 5, 81},
      {"nothing left at column 81", 81, "a", false, 6, 1, 6, 2},
      {"longer than a row from column 1", 1, std::string(81, 'x'), false, 5, 1, 6, 2},
      {"a whole row from column 1", 1, std::string(80, 'x'), false, 5, 1, 5, 81},
      {"empty text", 79, "", false, 0, 0, 5, 79},
      {"empty text at column 81", 81, "", false, 0, 0, 5, 81},
      {"empty text with line end", 79, "", true, 0, 0, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridConsole grid;
    Screen screen(grid);
    screen.setColours(Marked.foreground, Marked.background);
    screen.moveTo(5, 1);
    if (c.column == 81) {
      screen.skipColumns(80);
    } else {
      screen.moveTo(5, c.column);
    }
    GridConsole before = grid;
    screen.writeText(c.text, c.lineEnd);

    int row = c.firstRow, column = c.firstColumn;
    for (const char byte : c.text) {
      if (column > 80) ++row, column = 1;
      EXPECT_EQ(grid.cell(row, column), (Cell{static_cast<unsigned char>(byte), Marked}))
          << "row " << row << ", column " << column;
      ++column;
    }
    if (c.text.empty()) {
      EXPECT_EQ(grid.rowText(5), before.rowText(5));
      EXPECT_EQ(grid.rowText(6), before.rowText(6));
    }
    expectCursor(grid, c.cursorRow, c.cursorColumn);
  }
}

TEST(ScreenWriting, TabToAndSkipColumns) {
  struct Case {
    const char* name;
    int column;     // cursor on row 3 before
    int tabColumn;  // 0: skipColumns(count) instead
    int count;
    int blanksRow, blanksFrom, blanksTo;  // blanksFrom > blanksTo: none
    int cursorRow, cursorColumn;
  };
  const Case cases[] = {
      {"tab right of the cursor", 5, 8, 0, 3, 5, 7, 3, 8},
      {"tab to the cursor's own column", 5, 5, 0, 3, 1, 0, 3, 5},
      {"tab left of the cursor", 5, 3, 0, 4, 1, 2, 4, 3},
      {"tab to column 1 from column 2", 2, 1, 0, 4, 1, 0, 4, 1},
      {"skip", 15, 0, 64, 3, 15, 78, 3, 79},
      {"skip up to column 80", 79, 0, 2, 3, 79, 80, 3, 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridConsole grid;
    for (int row = 3; row <= 4; ++row) grid.put(row, 1, std::string(80, '.'), {7, 0});
    Screen screen(grid);
    screen.setColours(Marked.foreground, Marked.background);
    screen.moveTo(3, c.column);
    if (c.tabColumn != 0) {
      screen.tabTo(c.tabColumn);
    } else {
      screen.skipColumns(c.count);
    }
    for (int row = 3; row <= 4; ++row) {
      for (int column = 1; column <= 80; ++column) {
        const bool blank = row == c.blanksRow && column >= c.blanksFrom && column <= c.blanksTo;
        const Cell want = blank ? Cell{' ', Marked} : Cell{'.', {7, 0}};
        EXPECT_EQ(grid.cell(row, column), want) << "row " << row << ", column " << column;
      }
    }
    expectCursor(grid, c.cursorRow, c.cursorColumn);
  }
}

TEST(ScreenWriting, LineEndScrollsRows1To24Only) {
  struct Case {
    const char* name;
    int row, column;
    int blanks;  // 0: an empty text with a line end instead
    int cursorColumn;
  };
  const Case cases[] = {
      {"line end on row 24", 24, 70, 0, 1},
      {"line end on row 25", 25, 70, 0, 1},
      {"blanks past column 80 of row 24", 24, 79, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridConsole grid;
    label(grid);
    Screen screen(grid);
    screen.setColours(Marked.foreground, Marked.background);
    screen.moveTo(c.row, c.column);
    if (c.blanks == 0) {
      screen.writeText("", true);
    } else {
      screen.skipColumns(c.blanks);
    }

    std::vector<std::string> labels;
    for (int row = 1; row <= ConsoleRows; ++row) labels.push_back("row " + std::to_string(row));
    std::vector<Span> picture;
    for (int row = 1; row <= 23; ++row) picture.push_back({row, 1, labels[row]});
    if (c.blanks != 0) picture.push_back({23, 79, "  ", Marked});
    picture.push_back({24, 1, std::string_view(BlankRow), Marked});
    picture.push_back({25, 1, labels[24]});
    EXPECT_TRUE(gridShows(grid, picture));
    expectCursor(grid, 24, c.cursorColumn);
  }
}

TEST(ScreenWriting, ClearBlanksRows1To24InCurrentColours) {
  GridConsole grid;
  label(grid);
  Screen screen(grid);
  screen.moveTo(9, 9);
  screen.setColours(Marked.foreground, Marked.background);
  screen.clear();
  std::vector<Span> picture;
  for (int row = 1; row <= 24; ++row) picture.push_back({row, 1, BlankRow, Marked});
  picture.push_back({25, 1, "row 25"});
  EXPECT_TRUE(gridShows(grid, picture));
  expectCursor(grid, 1, 1);
}

TEST(ScreenWriting, FlushHandsOverWhatTheOperationsGathered) {
  GridConsole grid;
  Screen screen(grid);
  screen.clear();
  screen.setCursorVisible(false);
  screen.tabTo(10);
  screen.writeMessage("message");
  screen.moveTo(3, 4);
  EXPECT_NE(grid.ordersSinceFlush(), 0);
  screen.flush();
  EXPECT_EQ(grid.ordersSinceFlush(), 0);
  expectCursor(grid, 3, 4);
  EXPECT_EQ(grid.messages(), std::vector<std::string>{"message"});
}

TEST(ScreenWidth, NeedsEightyColumnsAndTheTextArea) {
  struct Case {
    ConsoleSize size;
    bool shows;
  };
  const Case cases[] = {
      {{80, 25}, true},  {{80, 24}, true},  {{132, 50}, true},
      {{79, 25}, false}, {{80, 23}, false}, {{40, 25}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.columns << " x " << c.size.rows);
    GridConsole grid(c.size);
    Screen screen(grid);
    if (c.shows) {
      EXPECT_NO_THROW(screen.setWidth(80));
    } else {
      try {
        screen.setWidth(80);
        ADD_FAILURE() << "no failure raised";
      } catch (const failure::RunFailure& failure) {
        EXPECT_EQ(failure.failure(), failure::Failure::IllegalFunctionCall);
      }
    }
    EXPECT_EQ(grid.ordersSinceFlush(), 0);
    EXPECT_TRUE(gridShows(grid, {}));
  }
}

}  // namespace
}  // namespace defmorph::screen
