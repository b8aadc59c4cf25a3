// The Windows console as the screen's console: cells written straight into
// the console's screen buffer (characters as their code page 437 glyphs,
// the PC attributes as they are: background * 16 + foreground), rows 1-24
// of the console window as the text area that alone scrolls, the cursor
// placed and shown or hidden by the console API. Row 25 keeps what it
// shows; in a taller window the rows below it are blanked with the text
// area, so that the run leaves no old line under the screen.
//
// While it draws, the console's output code page is 437 and its text
// attribute the screen's current colours (so that the failure report
// follows in them); the code page, the attribute and the cursor's shape and
// visibility come back when the console is destroyed, or when the console
// window is closed meanwhile. Keys typed meanwhile are never echoed (nothing
// reads them) and are dropped when the console is destroyed.
#pragma once

#include <windows.h>

#include <string_view>

#include "host/console.h"

namespace defmorph::platform {

class Win32Console final : public host::Console {
 public:
  // `output` is a console screen buffer (GetConsoleMode succeeds on it).
  explicit Win32Console(HANDLE output);
  ~Win32Console() override;

  Win32Console(const Win32Console&) = delete;
  Win32Console& operator=(const Win32Console&) = delete;

  // The size of the console window.
  host::ConsoleSize size() const override;
  void put(int row, int column, std::string_view bytes, host::Colours colours) override;
  void clearTextArea(host::Colours colours) override;
  void scrollTextArea(host::Colours colours) override;
  void placeCursor(int row, int column) override;
  void showCursor(bool visible) override;
  void message(std::string_view) override {}
  void flush() override;

 private:
  void start();
  void useColours(host::Colours colours);

  HANDLE output_;
  SMALL_RECT window_;  // taken when the console is opened; the run does not follow resizes
  bool started_ = false;
  int wantedRow_ = 0;
  int wantedColumn_ = 0;
  int placedRow_ = 0;  // where the last flush put the cursor
  int placedColumn_ = 0;
};

// Writes `bytes` at the console's cursor like a teletype, in its current
// text attribute: CR returns to column 1, LF goes one row down, and on row
// 24 of the window (or below) scrolls rows 1-24 only; a byte past column 80
// first makes a line end. Other bytes, control bytes included, are drawn as
// their code page 437 glyphs. The failure report at the console goes this
// way, so that row 25 keeps what it shows. In a window of fewer rows or
// columns the last row and the last column are the window's own, and a line
// end on that row scrolls the buffer from its first row, so that the
// window's rows go into the history above it.
void typeOnConsole(HANDLE output, std::string_view bytes);

// Gives the console back what a Win32Console changed, if one is open.
// Safe to call from the console control handler's thread.
void restoreConsoleNow();

}  // namespace defmorph::platform
