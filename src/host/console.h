// The text console the screen draws on, as the few cell-level orders the
// screen needs. The screen does all layout and cursor arithmetic; a console
// only carries the orders out (a terminal, a test grid, or nothing at all).
// Rows and columns count from 1; the console has 80 columns by 25 rows, and
// rows 1-24 form the text area that clears and scrolls on its own.
#pragma once

#include <string_view>

namespace defmorph::host {

// Numbers of the PC text palette: 0 black, 7 light grey, 12 light red,
// 14 yellow, 15 bright white, and so on.
struct Colours {
  int foreground = 7;
  int background = 0;

  friend bool operator==(const Colours&, const Colours&) = default;
};

struct ConsoleSize {
  int columns = 0;
  int rows = 0;
};

inline constexpr int ConsoleColumns = 80;
inline constexpr int ConsoleRows = 25;
inline constexpr int TextAreaRows = 24;

class Console {
 public:
  virtual ~Console() = default;

  // What the console can show.
  virtual ConsoleSize size() const = 0;

  // Draws `bytes` (code page 437) from (row, column) to the right in
  // `colours`. The screen never lets one run pass column 80.
  virtual void put(int row, int column, std::string_view bytes, Colours colours) = 0;

  // Blanks rows 1-24 in `colours`; row 25 keeps what it shows.
  virtual void clearTextArea(Colours colours) = 0;

  // Moves rows 2-24 up by one row and blanks row 24 in `colours`; row 25
  // keeps what it shows.
  virtual void scrollTextArea(Colours colours) = 0;

  // Where the cursor stands, and so where the next output of the program
  // appears. Column 81 means just past a filled column 80.
  virtual void placeCursor(int row, int column) = 0;

  virtual void showCursor(bool visible) = 0;

  // A line the user must see, already drawn with put(): a console that draws
  // cells has nothing more to do, one that cannot draw shows it as a line.
  virtual void message(std::string_view line) = 0;

  // Hands every order so far to the host; when it returns, the bytes are
  // there, so that output written past the console follows them in order.
  virtual void flush() = 0;
};

}  // namespace defmorph::host
