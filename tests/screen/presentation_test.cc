#include "screen/presentation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure/run_failure.h"
#include "support/grid_console.h"
#include "support/grid_picture.h"

namespace defmorph::screen {
namespace {

using namespace testsupport;

constexpr std::string_view Usage =
    "Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)";
constexpr std::string_view Status = "Reading Data Elements";
constexpr std::string_view Saved = "Saved XOLT-PC configuration description file XOLT-PC.NEW";
constexpr std::string_view Row25 = "row 25 as the run found it";

// A grid that shows leftovers of earlier programs everywhere.
GridConsole usedGrid() {
  GridConsole grid;
  for (int row = 1; row <= ConsoleRows; ++row) grid.put(row, 1, std::string(80, '#'), {2, 1});
  grid.put(25, 1, Row25, {3, 0});
  return grid;
}

// The start screen over a used grid; row 25 keeps its leftovers.
std::vector<Span> startPicture() {
  static const std::string hashes(80 - Row25.size(), '#');
  return {
      {1, 1, "                                                           tm", {15, 0}},
      {3, 1, "                           User-Supported Software", {14, 0}},
      {5, 1, "                    Convert Pelk .DEF files to XOLT 17.5\xE1", {12, 0}},
      {22, 15, "                                                                ", {7, 0}},
      {25, 1, Row25, {3, 0}},
      {25, static_cast<int>(Row25.size()) + 1, hashes, {2, 1}},
  };
}

void expectCursor(const GridConsole& grid, int row, int column, bool visible) {
  EXPECT_EQ(grid.cursorRow(), row);
  EXPECT_EQ(grid.cursorColumn(), column);
  EXPECT_EQ(grid.cursorVisible(), visible);
  EXPECT_EQ(grid.ordersSinceFlush(), 0) << "output not handed over";
}

TEST(Presentation, StartScreen) {
  GridConsole grid = usedGrid();
  Screen screen(grid);
  showStartScreen(screen);
  EXPECT_TRUE(gridShows(grid, startPicture()));
  expectCursor(grid, 22, 79, false);
  EXPECT_TRUE(grid.messages().empty());
}

TEST(Presentation, StartScreenOnANarrowConsoleDrawsNothing) {
  GridConsole grid({79, 25});
  Screen screen(grid);
  EXPECT_THROW(showStartScreen(screen), failure::RunFailure);
  EXPECT_TRUE(gridShows(grid, {}));
  expectCursor(grid, 1, 1, true);
}

TEST(Presentation, UsageFillsRow23FromColumn1) {
  GridConsole grid = usedGrid();
  Screen screen(grid);
  showStartScreen(screen);
  showUsage(screen);
  std::vector<Span> picture = startPicture();
  picture.push_back({23, 1, Usage});
  EXPECT_TRUE(gridShows(grid, picture));
  expectCursor(grid, 24, 1, false);
  EXPECT_EQ(grid.messages(), std::vector<std::string>{std::string(Usage)});
}

TEST(Presentation, StatusLineIsOneSteadyLine) {
  GridConsole grid = usedGrid();
  Screen screen(grid);
  showStartScreen(screen);
  std::vector<Span> picture = startPicture();
  picture.push_back({23, 15, Status});
  for (int call = 1; call <= 17; ++call) {
    SCOPED_TRACE(call);
    drawStatusLine(screen);
    EXPECT_TRUE(gridShows(grid, picture));
    expectCursor(grid, 24, 1, false);
  }
  EXPECT_TRUE(grid.messages().empty());
}

TEST(Presentation, ConfirmationAloneOnRow12) {
  GridConsole grid = usedGrid();
  Screen screen(grid);
  showStartScreen(screen);
  drawStatusLine(screen);
  showConfirmation(screen);
  const std::string hashes(80 - Row25.size(), '#');
  EXPECT_TRUE(gridShows(grid, {
                                  {12, 1, Saved},
                                  {25, 1, Row25, {3, 0}},
                                  {25, static_cast<int>(Row25.size()) + 1, hashes, {2, 1}},
                              }));
  expectCursor(grid, 17, 1, true);
  EXPECT_EQ(grid.messages(), std::vector<std::string>{std::string(Saved)});
}

}  // namespace
}  // namespace defmorph::screen
