// Comparing a whole GridConsole with the picture a test expects: spans of
// bytes in given colours over blanks in 7 on 0.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string_view>
#include <vector>

#include "support/grid_console.h"

namespace defmorph::testsupport {

struct Span {
  int row;
  int column;
  std::string_view bytes;
  Colours colours{7, 0};
};

inline std::string describe(const Cell& cell) {
  std::ostringstream out;
  out << "0x" << std::hex << int(cell.byte) << std::dec << " in " << cell.colours.foreground
      << " on " << cell.colours.background;
  return out.str();
}

// Every one of the 80 x 25 cells, so that a stray blank or a wrong colour
// anywhere shows up.
inline ::testing::AssertionResult gridShows(const GridConsole& grid,
                                            const std::vector<Span>& spans) {
  std::array<std::array<Cell, ConsoleColumns>, ConsoleRows> want{};
  for (const Span& span : spans) {
    for (std::size_t i = 0; i < span.bytes.size(); ++i) {
      want[span.row - 1][span.column - 1 + i] =
          Cell{static_cast<unsigned char>(span.bytes[i]), span.colours};
    }
  }
  std::ostringstream faults;
  int count = 0;
  for (int row = 1; row <= ConsoleRows; ++row) {
    for (int column = 1; column <= ConsoleColumns; ++column) {
      const Cell& got = grid.cell(row, column);
      const Cell& expected = want[row - 1][column - 1];
      if (got == expected) continue;
      if (++count <= 8) {
        faults << "\n  row " << row << ", column " << column << ": " << describe(got) << ", want "
               << describe(expected);
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " cells differ:" << faults.str();
}

}  // namespace defmorph::testsupport
