#include "screen/screen.h"

#include <algorithm>

#include "failure/run_failure.h"

namespace defmorph::screen {

using host::Console;
using host::ConsoleColumns;
using host::ConsoleSize;
using host::TextAreaRows;

namespace {

constexpr std::string_view Blanks =
    "                                                                                ";
static_assert(Blanks.size() == ConsoleColumns);

}  // namespace

Screen::Screen(Console& console) : console_(console) {}

void Screen::setWidth(int columns) {
  // The console cannot be switched to a wider mode here; it either shows the
  // layout (rows 1-24 at least: row 25 is never written) or the run fails.
  const ConsoleSize size = console_.size();
  if (size.columns < columns || size.rows < TextAreaRows) {
    failure::raise(failure::Failure::IllegalFunctionCall);
  }
}

void Screen::clear() {
  console_.clearTextArea(colours_);
  row_ = 1;
  column_ = 1;
  settle();
}

void Screen::setColours(int foreground, int background) { colours_ = {foreground, background}; }

void Screen::moveTo(int row, int column) {
  row_ = row;
  column_ = column;
  settle();
}

void Screen::setCursorVisible(bool visible) {
  console_.showCursor(visible);
  settle();
}

void Screen::tabTo(int column) {
  if (column_ > column) lineEnd();
  drawBlanks(column - column_);
  settle();
}

void Screen::skipColumns(int count) {
  drawBlanks(count);
  settle();
}

void Screen::writeText(std::string_view text, bool lineEnd) {
  const int room = ConsoleColumns - (column_ - 1);
  if (static_cast<int>(text.size()) > room && column_ != 1) this->lineEnd();
  draw(text);
  if (lineEnd) this->lineEnd();
  settle();
}

void Screen::writeMessage(std::string_view text) {
  writeText(text, true);
  console_.message(text);
}

void Screen::lineEnd() {
  column_ = 1;
  if (row_ >= TextAreaRows) {
    console_.scrollTextArea(colours_);
    row_ = TextAreaRows;
  } else {
    ++row_;
  }
}

void Screen::draw(std::string_view bytes) {
  while (!bytes.empty()) {
    if (column_ > ConsoleColumns) lineEnd();
    const std::size_t run = std::min<std::size_t>(bytes.size(), ConsoleColumns + 1 - column_);
    console_.put(row_, column_, bytes.substr(0, run), colours_);
    column_ += static_cast<int>(run);
    bytes.remove_prefix(run);
  }
}

void Screen::drawBlanks(int count) {
  while (count > 0) {
    const int run = std::min(count, ConsoleColumns);
    draw(Blanks.substr(0, run));
    count -= run;
  }
}

void Screen::settle() { console_.placeCursor(row_, column_); }

void Screen::flush() {
  settle();
  console_.flush();
}

}  // namespace defmorph::screen
