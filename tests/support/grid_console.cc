#include "support/grid_console.h"

#include <algorithm>
#include <cassert>

namespace defmorph::testsupport {

GridConsole::GridConsole(ConsoleSize reported) : reported_(reported) {}

GridConsole::Row& GridConsole::rowAt(int row) {
  assert(row >= 1 && row <= ConsoleRows);
  return cells_[row - 1];
}

const Cell& GridConsole::cell(int row, int column) const {
  assert(row >= 1 && row <= ConsoleRows && column >= 1 && column <= ConsoleColumns);
  return cells_[row - 1][column - 1];
}

std::string GridConsole::rowText(int row) const {
  std::string text;
  for (const Cell& c : cells_[row - 1]) text.push_back(static_cast<char>(c.byte));
  return text;
}

void GridConsole::blank(Row& row, Colours colours) { row.fill(Cell{' ', colours}); }

void GridConsole::put(int row, int column, std::string_view bytes, Colours colours) {
  assert(column >= 1 && column - 1 + static_cast<int>(bytes.size()) <= ConsoleColumns);
  ++ordersSinceFlush_;
  Row& cells = rowAt(row);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    cells[column - 1 + i] = Cell{static_cast<unsigned char>(bytes[i]), colours};
  }
}

void GridConsole::clearTextArea(Colours colours) {
  ++ordersSinceFlush_;
  for (int row = 1; row <= TextAreaRows; ++row) blank(rowAt(row), colours);
}

void GridConsole::scrollTextArea(Colours colours) {
  ++ordersSinceFlush_;
  std::move(cells_.begin() + 1, cells_.begin() + TextAreaRows, cells_.begin());
  blank(rowAt(TextAreaRows), colours);
}

void GridConsole::placeCursor(int row, int column) {
  assert(row >= 1 && row <= ConsoleRows && column >= 1 && column <= ConsoleColumns + 1);
  ++ordersSinceFlush_;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void GridConsole::showCursor(bool visible) {
  ++ordersSinceFlush_;
  cursorVisible_ = visible;
}

void GridConsole::message(std::string_view line) {
  ++ordersSinceFlush_;
  messages_.emplace_back(line);
}

}  // namespace defmorph::testsupport
