#include "platform/win32/win32_console.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "host/cp437.h"

namespace defmorph::platform {
namespace {

constexpr UINT Cp437 = 437;

// What the console had before the run changed it.
struct SavedConsole {
  HANDLE output = INVALID_HANDLE_VALUE;
  UINT codePage = 0;
  WORD attributes = 0;
  CONSOLE_CURSOR_INFO cursor{};
};

SavedConsole saved;
std::atomic<bool> armed{false};

WORD attributeOf(host::Colours colours) {
  return static_cast<WORD>(((colours.background & 15) << 4) | (colours.foreground & 15));
}

std::wstring glyphs(std::string_view bytes) {
  std::wstring text;
  text.reserve(bytes.size());
  for (const char byte : bytes)
    text.push_back(static_cast<wchar_t>(host::cp437CodePoint(static_cast<unsigned char>(byte))));
  return text;
}

void drawCells(HANDLE output, COORD at, std::string_view bytes, WORD attribute) {
  const std::wstring text = glyphs(bytes);
  DWORD done = 0;
  WriteConsoleOutputCharacterW(output, text.data(), static_cast<DWORD>(text.size()), at, &done);
  FillConsoleOutputAttribute(output, attribute, static_cast<DWORD>(text.size()), at, &done);
}

// The rows of `area` up by one, its top row dropped and its bottom row
// blank in `attribute`.
void scrollRows(HANDLE output, const SMALL_RECT& area, WORD attribute) {
  const SMALL_RECT moved{area.Left, static_cast<SHORT>(area.Top + 1), area.Right, area.Bottom};
  CHAR_INFO blank{};
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = attribute;
  ScrollConsoleScreenBufferW(output, &moved, &area, COORD{area.Left, area.Top}, &blank);
}

// Rows 1 to `rows` of the window.
SMALL_RECT windowRows(const SMALL_RECT& window, int rows) {
  return {window.Left, window.Top, window.Right, static_cast<SHORT>(window.Top + rows - 1)};
}

}  // namespace

Win32Console::Win32Console(HANDLE output) : output_(output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output_, &info);
  window_ = info.srWindow;
}

Win32Console::~Win32Console() {
  if (!started_) return;
  flush();
  restoreConsoleNow();
  // Keys typed during the run are not left for the shell to read.
  DWORD mode = 0;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (GetConsoleMode(input, &mode)) FlushConsoleInputBuffer(input);
}

host::ConsoleSize Win32Console::size() const {
  return {window_.Right - window_.Left + 1, window_.Bottom - window_.Top + 1};
}

void Win32Console::start() {
  if (started_) return;
  started_ = true;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(output_, &info);
  saved.output = output_;
  saved.codePage = GetConsoleOutputCP();
  saved.attributes = info.wAttributes;
  GetConsoleCursorInfo(output_, &saved.cursor);
  armed = true;
  SetConsoleOutputCP(Cp437);
}

void Win32Console::useColours(host::Colours colours) {
  SetConsoleTextAttribute(output_, attributeOf(colours));
}

void Win32Console::put(int row, int column, std::string_view bytes, host::Colours colours) {
  if (bytes.empty()) return;
  start();
  useColours(colours);
  const COORD at{static_cast<SHORT>(window_.Left + column - 1),
                 static_cast<SHORT>(window_.Top + row - 1)};
  drawCells(output_, at, bytes, attributeOf(colours));
}

// Rows 1-24 and every row of the window below row 25: the rows under the
// screen are nobody's during the run, and old lines left there would be
// written over by the shell's next lines. Row 25 keeps what it shows.
void Win32Console::clearTextArea(host::Colours colours) {
  start();
  useColours(colours);
  const DWORD width = static_cast<DWORD>(window_.Right - window_.Left + 1);
  const int rows = window_.Bottom - window_.Top + 1;
  for (int row = 0; row < rows; ++row) {
    if (row == host::ConsoleRows - 1) continue;
    const COORD at{window_.Left, static_cast<SHORT>(window_.Top + row)};
    DWORD done = 0;
    FillConsoleOutputCharacterW(output_, L' ', width, at, &done);
    FillConsoleOutputAttribute(output_, attributeOf(colours), width, at, &done);
  }
}

void Win32Console::scrollTextArea(host::Colours colours) {
  start();
  useColours(colours);
  scrollRows(output_, windowRows(window_, host::TextAreaRows), attributeOf(colours));
}

void Win32Console::placeCursor(int row, int column) {
  wantedRow_ = row;
  wantedColumn_ = column;
}

void Win32Console::showCursor(bool visible) {
  start();
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(output_, &cursor);
  cursor.bVisible = visible ? TRUE : FALSE;
  SetConsoleCursorInfo(output_, &cursor);
}

void Win32Console::flush() {
  // A cursor already placed stays where later output (the report) moved it.
  if (!started_ || wantedRow_ == 0 || (wantedRow_ == placedRow_ && wantedColumn_ == placedColumn_))
    return;
  placedRow_ = wantedRow_;
  placedColumn_ = wantedColumn_;
  // Column 81 is the pending wrap after a filled column 80.
  const int column = wantedColumn_ > host::ConsoleColumns ? host::ConsoleColumns : wantedColumn_;
  SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(window_.Left + column - 1),
                                          static_cast<SHORT>(window_.Top + wantedRow_ - 1)});
}

void typeOnConsole(HANDLE output, std::string_view bytes) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return;
  const SMALL_RECT window = info.srWindow;
  // A window smaller than the screen's 80 x 24 (the report of its being too
  // small) wraps and scrolls at its own edges, so that nothing lands on
  // rows or columns the user cannot see. Nothing of the screen is drawn in
  // such a window, so its rows scroll up into the buffer's history above
  // it, as the shell's own output does, rather than off the window's top.
  const int height = window.Bottom - window.Top + 1;
  const int rows = std::min(host::TextAreaRows, height);
  const int columns = std::min(host::ConsoleColumns, window.Right - window.Left + 1);
  const bool small = rows < host::TextAreaRows || columns < host::ConsoleColumns;
  SMALL_RECT scrolled = windowRows(window, rows);
  if (small) scrolled = {0, 0, static_cast<SHORT>(info.dwSize.X - 1), scrolled.Bottom};
  int x = std::clamp(info.dwCursorPosition.X - window.Left, 0, columns);
  int y = std::clamp(info.dwCursorPosition.Y - window.Top, 0, height - 1);
  const auto lineDown = [&] {
    if (y >= rows - 1) {
      scrollRows(output, scrolled, info.wAttributes);
      y = rows - 1;
    } else {
      ++y;
    }
  };
  for (const char byte : bytes) {
    if (byte == '\r') {
      x = 0;
    } else if (byte == '\n') {
      lineDown();
    } else {
      if (x >= columns) {
        x = 0;
        lineDown();
      }
      drawCells(output,
                COORD{static_cast<SHORT>(window.Left + x), static_cast<SHORT>(window.Top + y)},
                std::string_view(&byte, 1), info.wAttributes);
      ++x;
    }
  }
  const int column = x < columns ? x : columns - 1;
  const COORD cursor{static_cast<SHORT>(window.Left + column), static_cast<SHORT>(window.Top + y)};
  SetConsoleCursorPosition(output, cursor);
}

void restoreConsoleNow() {
  if (!armed.exchange(false)) return;
  SetConsoleOutputCP(saved.codePage);
  SetConsoleTextAttribute(saved.output, saved.attributes);
  SetConsoleCursorInfo(saved.output, &saved.cursor);
}

}  // namespace defmorph::platform
