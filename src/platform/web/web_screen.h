// The page's console: 80 x 25 cells and a cursor in the module's memory,
// which the page reads and paints. Each cell holds its glyph as a Unicode
// code point (code page 437) in the low 16 bits, the foreground colour in
// bits 16-19 and the background colour in bits 20-23, so that the page
// needs no table of its own to draw it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "host/console.h"

namespace defmorph::platform {

struct WebScreen {
  std::array<std::uint32_t, host::ConsoleRows * host::ConsoleColumns> cells{};
  std::int32_t cursorRow = 1;
  std::int32_t cursorColumn = 1;
  std::int32_t cursorVisible = 1;
  // The colours of the last order drawn, in which the failure report follows.
  host::Colours colours;

  WebScreen();
};

// The one screen of the run.
WebScreen& webScreen();

// A console that draws into `screen` and hands every flush to the page, so
// that the page shows the run as it goes.
std::unique_ptr<host::Console> openWebConsole(WebScreen& screen);

// Writes `bytes` at the cursor like a teletype, in the screen's colours: CR
// returns to column 1, LF goes one row down and on row 24 (or below)
// scrolls rows 1-24 only; a byte past column 80 first makes a line end.
// Other bytes, control bytes included, are drawn as their glyphs. The
// failure report goes this way, so that row 25 keeps what it shows.
void typeOnScreen(WebScreen& screen, std::string_view bytes);

}  // namespace defmorph::platform
