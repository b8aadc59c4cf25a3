#include "platform/posix/terminal_console.h"

#include <algorithm>
#include <charconv>

#include <sys/ioctl.h>

#include "platform/posix/fd_output.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/terminal_guard.h"

namespace defmorph::platform {
namespace {

// PC palette number -> terminal colour number (bit 0 blue, bit 2 red on the
// PC; bit 0 red, bit 2 blue on the terminal).
int terminalColour(int pc) { return (pc & 0b1010) | ((pc & 1) << 2) | ((pc >> 2) & 1); }

void appendNumber(std::string& out, int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void appendSgrColour(std::string& out, int pc, int normalBase, int brightBase) {
  const int colour = terminalColour(pc & 15);
  appendNumber(out, colour < 8 ? normalBase + colour : brightBase + colour - 8);
}

void appendCursorPosition(std::string& out, int row, int column) {
  out += "\x1b[";
  appendNumber(out, row);
  out += ';';
  appendNumber(out, column);
  out += 'H';
}

void appendColours(std::string& out, host::Colours colours) {
  // The reset first, so no bold or underline of an earlier program remains.
  out += "\x1b[0;";
  appendSgrColour(out, colours.foreground, 30, 90);
  out += ';';
  appendSgrColour(out, colours.background, 40, 100);
  out += 'm';
}

constexpr std::string_view TextAreaScrolls = "\x1b[1;24r";  // homes the cursor

}  // namespace

TerminalConsole::TerminalConsole(int fd, bool guardExit, GlyphEncoding encoding)
    : fd_(fd), guardExit_(guardExit), encoding_(encoding) {
  out_.reserve(1024);
}

TerminalConsole::~TerminalConsole() {
  if (!started_) return;
  placeWantedCursor();
  out_ += TerminalRestore;
  const TerminalTurn turn(fd_);
  if (turn.granted()) writeAllTo(fd_, out_.data(), out_.size());
  if (guardExit_) forgetDisplay();
}

host::ConsoleSize TerminalConsole::size() const {
  winsize window{};
  if (systemCalls.ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 ||
      window.ws_row == 0) {
    return {host::ConsoleColumns, host::ConsoleRows};
  }
  return {window.ws_col, window.ws_row};
}

void TerminalConsole::start() {
  if (started_) return;
  started_ = true;
  out_ += TextAreaScrolls;  // rows 1-24 scroll, row 25 stays
  atRow_ = 0;
}

void TerminalConsole::moveCursor(int row, int column) {
  if (row == atRow_ && column == atColumn_) return;
  appendCursorPosition(out_, row, column);
  atRow_ = row;
  atColumn_ = column;
}

void TerminalConsole::useColours(host::Colours colours) {
  if (coloursKnown_ && colours == colours_) return;
  appendColours(out_, colours);
  coloursKnown_ = true;
  colours_ = colours;
}

void TerminalConsole::put(int row, int column, std::string_view bytes, host::Colours colours) {
  if (bytes.empty()) return;
  if (overwrites_ != displayOverwrites()) {
    overwrites_ = displayOverwrites();
    lastPut_.reset();
  }
  // The same bytes again where nothing has changed since: a status line
  // redrawn while the source is read.
  if (lastPut_ && lastPut_->row == row && lastPut_->column == column &&
      lastPut_->colours == colours && lastPut_->bytes == bytes) {
    return;
  }
  lastPut_ = Put{row, column, std::string(bytes), colours};
  start();
  moveCursor(row, column);
  useColours(colours);
  for (const char byte : bytes) appendGlyph(out_, static_cast<unsigned char>(byte), encoding_);
  atColumn_ += static_cast<int>(bytes.size());
}

void TerminalConsole::clearTextArea(host::Colours colours) {
  lastPut_.reset();
  start();
  useColours(colours);
  // Erasing from the start of the screen to the last cell of row 24 blanks
  // exactly rows 1-24, on a terminal of any width, in the current background.
  const host::ConsoleSize terminal = size();
  atRow_ = 0;
  moveCursor(host::TextAreaRows, terminal.columns);
  out_ += "\x1b[1J";
  // Rows below the screen on a taller terminal are blanked too: the shell
  // writes on there after the run, and its lines would mix with old ones.
  if (terminal.rows > host::ConsoleRows) {
    moveCursor(host::ConsoleRows + 1, 1);
    out_ += "\x1b[J";
  }
}

void TerminalConsole::scrollTextArea(host::Colours colours) {
  lastPut_.reset();
  start();
  useColours(colours);
  moveCursor(host::TextAreaRows, 1);
  out_ +=
      "\x1b"
      "D";  // index at the bottom margin: rows 1-24 move up
}

void TerminalConsole::placeCursor(int row, int column) {
  wantedRow_ = row;
  wantedColumn_ = column;
}

void TerminalConsole::showCursor(bool visible) {
  if (cursorShown_ == static_cast<int>(visible)) return;
  start();
  out_ += visible ? "\x1b[?25h" : "\x1b[?25l";
  cursorShown_ = visible;
}

void TerminalConsole::placeWantedCursor() {
  if (started_ && wantedRow_ != 0 && (wantedRow_ != atRow_ || wantedColumn_ != atColumn_)) {
    // Column 81 exists only as the pending wrap that drawing column 80 leaves.
    moveCursor(wantedRow_, std::min(wantedColumn_, host::ConsoleColumns));
  }
}

void TerminalConsole::flush() {
  placeWantedCursor();
  if (out_.empty()) return;
  // What sets the terminal again as these bytes leave it, after a stop.
  std::string state(TextAreaScrolls);
  if (coloursKnown_) appendColours(state, colours_);
  if (cursorShown_ == 0) state += "\x1b[?25l";
  std::string cursor;
  appendCursorPosition(cursor, atRow_ == 0 ? 1 : atRow_, std::min(atColumn_, host::ConsoleColumns));

  const TerminalTurn turn(fd_);
  if (turn.granted()) {
    writeAllTo(fd_, out_.data(), out_.size());
    if (guardExit_) recordDisplay(fd_, state, cursor);
  } else {
    // Dropped: the terminal is another job's. Nothing of the run's is known
    // to be on it any more.
    started_ = false;
    atRow_ = 0;
    coloursKnown_ = false;
    cursorShown_ = -1;
    lastPut_.reset();
  }
  out_.clear();
}

}  // namespace defmorph::platform
