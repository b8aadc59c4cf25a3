// A console that keeps its 80 x 25 cells and cursor in memory, so tests can
// read exactly what the screen drew, cell by cell.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/console.h"

namespace defmorph::testsupport {

using host::Colours;
using host::Console;
using host::ConsoleColumns;
using host::ConsoleRows;
using host::ConsoleSize;
using host::TextAreaRows;

struct Cell {
  unsigned char byte = ' ';
  Colours colours;

  friend bool operator==(const Cell&, const Cell&) = default;
};

class GridConsole final : public Console {
 public:
  // `reported` is the size the console claims to have, so that a test can
  // stand in for a terminal too small for the screen; the grid itself is
  // always 80 x 25. Every cell starts as a blank in 7 on 0, the cursor at
  // row 1, column 1, shown.
  explicit GridConsole(ConsoleSize reported = {ConsoleColumns, ConsoleRows});

  ConsoleSize size() const override { return reported_; }
  void put(int row, int column, std::string_view bytes, Colours colours) override;
  void clearTextArea(Colours colours) override;
  void scrollTextArea(Colours colours) override;
  void placeCursor(int row, int column) override;
  void showCursor(bool visible) override;
  void message(std::string_view line) override;
  void flush() override { ordersSinceFlush_ = 0; }

  const Cell& cell(int row, int column) const;
  // The 80 bytes of a row, e.g. for comparing with an expected text.
  std::string rowText(int row) const;
  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }
  bool cursorVisible() const { return cursorVisible_; }
  const std::vector<std::string>& messages() const { return messages_; }
  // Orders given since the last flush(); 0 when everything was handed over.
  int ordersSinceFlush() const { return ordersSinceFlush_; }

 private:
  using Row = std::array<Cell, ConsoleColumns>;

  Row& rowAt(int row);
  static void blank(Row& row, Colours colours);

  ConsoleSize reported_;
  std::array<Row, ConsoleRows> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  bool cursorVisible_ = true;
  std::vector<std::string> messages_;
  int ordersSinceFlush_ = 0;
};

}  // namespace defmorph::testsupport
