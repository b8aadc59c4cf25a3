#include "platform/web/web_screen.h"

#include <emscripten.h>

#include <algorithm>

#include "host/cp437.h"

namespace defmorph::platform {
namespace {

// Hands the page the cells as they stand now.
EM_JS(void, showScreen, (const void* screen), { Module["showScreen"](screen); });

std::uint32_t cellOf(unsigned char byte, host::Colours colours) {
  return host::cp437CodePoint(byte) | static_cast<std::uint32_t>(colours.foreground & 15) << 16 |
         static_cast<std::uint32_t>(colours.background & 15) << 20;
}

std::uint32_t* rowAt(WebScreen& screen, int row) {
  return screen.cells.data() + (row - 1) * host::ConsoleColumns;
}

void blankRow(WebScreen& screen, int row, host::Colours colours) {
  std::fill_n(rowAt(screen, row), host::ConsoleColumns, cellOf(' ', colours));
}

void scrollRows(WebScreen& screen, host::Colours colours) {
  std::copy(rowAt(screen, 2), rowAt(screen, host::TextAreaRows + 1), rowAt(screen, 1));
  blankRow(screen, host::TextAreaRows, colours);
}

class WebConsole final : public host::Console {
 public:
  explicit WebConsole(WebScreen& screen) : screen_(screen) {}

  host::ConsoleSize size() const override { return {host::ConsoleColumns, host::ConsoleRows}; }

  void put(int row, int column, std::string_view bytes, host::Colours colours) override {
    std::uint32_t* cell = rowAt(screen_, row) + (column - 1);
    for (const char byte : bytes) *cell++ = cellOf(static_cast<unsigned char>(byte), colours);
    screen_.colours = colours;
  }

  void clearTextArea(host::Colours colours) override {
    for (int row = 1; row <= host::TextAreaRows; ++row) blankRow(screen_, row, colours);
    screen_.colours = colours;
  }

  void scrollTextArea(host::Colours colours) override {
    scrollRows(screen_, colours);
    screen_.colours = colours;
  }

  void placeCursor(int row, int column) override {
    screen_.cursorRow = row;
    screen_.cursorColumn = column;
  }

  void showCursor(bool visible) override { screen_.cursorVisible = visible ? 1 : 0; }

  // Every line the program shows is already in the cells.
  void message(std::string_view) override {}

  void flush() override { showScreen(&screen_); }

 private:
  WebScreen& screen_;
};

}  // namespace

WebScreen::WebScreen() { cells.fill(cellOf(' ', colours)); }

WebScreen& webScreen() {
  static WebScreen screen;
  return screen;
}

std::unique_ptr<host::Console> openWebConsole(WebScreen& screen) {
  return std::make_unique<WebConsole>(screen);
}

void typeOnScreen(WebScreen& screen, std::string_view bytes) {
  const auto lineEnd = [&] {
    if (screen.cursorRow >= host::TextAreaRows) {
      scrollRows(screen, screen.colours);
      screen.cursorRow = host::TextAreaRows;
    } else {
      ++screen.cursorRow;
    }
  };
  for (const char byte : bytes) {
    if (byte == '\r') {
      screen.cursorColumn = 1;
    } else if (byte == '\n') {
      lineEnd();
    } else {
      if (screen.cursorColumn > host::ConsoleColumns) {
        screen.cursorColumn = 1;
        lineEnd();
      }
      rowAt(screen, screen.cursorRow)[screen.cursorColumn - 1] =
          cellOf(static_cast<unsigned char>(byte), screen.colours);
      ++screen.cursorColumn;
    }
  }
  showScreen(&screen);
}

}  // namespace defmorph::platform
