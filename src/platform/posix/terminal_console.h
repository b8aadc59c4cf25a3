// The console of a VT-compatible terminal (xterm and kin, the Linux
// console, tmux), reached by control sequences; output that is no terminal
// gets the hosts' plain console (host/plain_console.h).
//
// The terminal console keeps rows 1-24 as a scroll region (DECSTBM) so that
// only they scroll, positions the cursor explicitly, draws bytes as their
// code page 437 glyphs in the encoding given (glyph_encoding.h) and maps the
// PC palette to SGR colours:
//   PC colour   0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15
//   SGR fg     30  34  32  36  31  35  33  37  90  94  92  96  91  95  93  97
//   SGR bg     40  44  42  46  41  45  43  47 100 104 102 106 101 105 103 107
// (the PC numbers blue as 1 and red as 4, the terminal the other way round).
// Orders are gathered: each flush() is one write of everything they produced
// since the last, and a put of the very bytes the last put drew, with nothing
// drawn over them since, sends nothing.
#pragma once

#include <optional>
#include <string>

#include "host/console.h"
#include "platform/posix/glyph_encoding.h"

namespace defmorph::platform {

class TerminalConsole final : public host::Console {
 public:
  // Writes to `fd`. With `guardExit` (the program's own terminal), the
  // terminal is given back also when the program ends by exit() or a signal
  // or the job stops, and set again when it carries on. Nothing is written
  // while another job has the terminal and this one cannot wait for it
  // (TerminalTurn).
  explicit TerminalConsole(int fd, bool guardExit = false,
                           GlyphEncoding encoding = GlyphEncoding::Utf8);
  // Sends what is left and then TerminalRestore, once anything was drawn.
  ~TerminalConsole() override;

  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  // The size the terminal reports (TIOCGWINSZ); 80 x 25 when it reports none.
  host::ConsoleSize size() const override;
  void put(int row, int column, std::string_view bytes, host::Colours colours) override;
  void clearTextArea(host::Colours colours) override;
  void scrollTextArea(host::Colours colours) override;
  void placeCursor(int row, int column) override;
  void showCursor(bool visible) override;
  void message(std::string_view) override {}
  void flush() override;

 private:
  struct Put {
    int row;
    int column;
    std::string bytes;
    host::Colours colours;
  };

  void start();
  void placeWantedCursor();
  void moveCursor(int row, int column);
  void useColours(host::Colours colours);

  int fd_;
  bool guardExit_;
  GlyphEncoding encoding_;
  bool started_ = false;
  std::string out_;
  // Where the terminal's cursor is, as far as known (row 0: not known);
  // column 81 is the terminal's pending wrap after a filled column 80.
  int atRow_ = 0;
  int atColumn_ = 0;
  int wantedRow_ = 0;
  int wantedColumn_ = 0;
  bool coloursKnown_ = false;
  host::Colours colours_;
  int cursorShown_ = -1;  // -1: not set by the program yet
  std::optional<Put> lastPut_;
  int overwrites_ = 0;
};

}  // namespace defmorph::platform
