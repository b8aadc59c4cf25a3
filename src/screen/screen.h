// The run's one screen: an 80-column text screen with a cursor and current
// colours, written like a line printer that wraps and scrolls. It keeps the
// cursor itself and tells the console what to draw. The orders gather in the
// console until flush() hands them to the host, so that the screen costs a
// write where it must be up to date, not one per operation.
//
// Writing rules:
//  - Fit rule (writeText only): a text longer than the room left on the row
//    (80 - (column - 1)) starts on a new line unless the cursor is already in
//    column 1. A text exactly as long as the room fits; an empty text always
//    fits and writes nothing.
//    At column 79: "ab" stays on the row, "abc" goes to column 1 of the next.
//  - A byte to be drawn while the cursor stands in column 81 (just past a
//    filled column 80) first makes a line end.
//  - A line end goes to column 1 of the next row; from row 24 or row 25 it
//    scrolls rows 1-24 up instead (the new row 24 blank in the current
//    colours) and leaves the cursor at row 24, column 1. Row 25 is never
//    scrolled or cleared.
#pragma once

#include <string_view>

#include "host/console.h"

namespace defmorph::screen {

class Screen {
 public:
  // Starts with the cursor at row 1, column 1 and colours 7 on 0.
  explicit Screen(host::Console& console);

  // Makes sure the console shows `columns` (80) columns and the 24 rows of
  // the text area; raises Failure::IllegalFunctionCall when it cannot.
  // Draws nothing.
  void setWidth(int columns);

  // Blanks rows 1-24 in the current colours; cursor to row 1, column 1.
  void clear();

  // Colours (0-15 each) of everything written from now on, blanks included.
  void setColours(int foreground, int background);

  // Row 1-25, column 1-80. Writes nothing.
  void moveTo(int row, int column);

  void setCursorVisible(bool visible);

  // Blanks up to `column`; if the cursor stands right of it, a line end
  // first and blanks from column 1. Cursor at 5: tabTo(8) writes 3 blanks.
  void tabTo(int column);

  // `count` blanks at the cursor.
  void skipColumns(int count);

  // The fit rule, the text's bytes, then a line end when `lineEnd` is set.
  void writeText(std::string_view text, bool lineEnd);

  // writeText(text, true) for a line the user must see even where the
  // console cannot draw (output to a file or pipe).
  void writeMessage(std::string_view text);

  // Hands everything drawn so far, and the cursor's place, to the host.
  void flush();

 private:
  void lineEnd();
  void draw(std::string_view bytes);
  void drawBlanks(int count);
  // Tells the console where the cursor stands.
  void settle();

  host::Console& console_;
  int row_ = 1;
  int column_ = 1;  // 81: the last byte filled column 80
  host::Colours colours_;
};

}  // namespace defmorph::screen
