#include "host/posix/terminal_console.h"

#include <charconv>

#include <sys/ioctl.h>

#include "screen/cp437.h"
#include "host/posix/fd_output.h"
#include "host/posix/terminal_guard.h"

namespace defmorph::host {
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

}  // namespace

TerminalConsole::TerminalConsole(int fd, bool guardExit) : fd_(fd), guardExit_(guardExit) {
  out_.reserve(1024);
}

TerminalConsole::~TerminalConsole() {
  if (!started_) return;
  flush();
  if (guardExit_) disarmDisplayRestore();
  writeAllTo(fd_, TerminalRestore.data(), TerminalRestore.size());
}

ConsoleSize TerminalConsole::size() const {
  winsize window{};
  if (ioctl(fd_, TIOCGWINSZ, &window) != 0 || window.ws_col == 0 || window.ws_row == 0) {
    return {ConsoleColumns, ConsoleRows};
  }
  return {window.ws_col, window.ws_row};
}

void TerminalConsole::start() {
  if (started_) return;
  started_ = true;
  if (guardExit_) armDisplayRestore(fd_);
  out_ += "\x1b[1;24r";  // rows 1-24 scroll, row 25 stays; homes the cursor
  atRow_ = 0;
}

void TerminalConsole::moveCursor(int row, int column) {
  if (row == atRow_ && column == atColumn_) return;
  out_ += "\x1b[";
  appendNumber(out_, row);
  out_ += ';';
  appendNumber(out_, column);
  out_ += 'H';
  atRow_ = row;
  atColumn_ = column;
}

void TerminalConsole::useColours(Colours colours) {
  if (coloursKnown_ && colours == colours_) return;
  // The reset first, so no bold or underline of an earlier program remains.
  out_ += "\x1b[0;";
  appendSgrColour(out_, colours.foreground, 30, 90);
  out_ += ';';
  appendSgrColour(out_, colours.background, 40, 100);
  out_ += 'm';
  coloursKnown_ = true;
  colours_ = colours;
}

void TerminalConsole::put(int row, int column, std::string_view bytes, Colours colours) {
  if (bytes.empty()) return;
  start();
  moveCursor(row, column);
  useColours(colours);
  for (const char byte : bytes) screen::appendCp437Glyph(out_, static_cast<unsigned char>(byte));
  atColumn_ += static_cast<int>(bytes.size());
}

void TerminalConsole::clearTextArea(Colours colours) {
  start();
  useColours(colours);
  // Erasing from the start of the screen to the last cell of row 24 blanks
  // exactly rows 1-24, on a terminal of any width, in the current background.
  atRow_ = 0;
  moveCursor(TextAreaRows, size().columns);
  out_ += "\x1b[1J";
}

void TerminalConsole::scrollTextArea(Colours colours) {
  start();
  useColours(colours);
  moveCursor(TextAreaRows, 1);
  out_ += "\x1b" "D";  // index at the bottom margin: rows 1-24 move up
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

void TerminalConsole::flush() {
  if (started_ && wantedRow_ != 0 && (wantedRow_ != atRow_ || wantedColumn_ != atColumn_)) {
    // Column 81 exists only as the pending wrap that drawing column 80 leaves.
    moveCursor(wantedRow_, wantedColumn_ > ConsoleColumns ? ConsoleColumns : wantedColumn_);
  }
  if (out_.empty()) return;
  writeAllTo(fd_, out_.data(), out_.size());
  out_.clear();
}

void PlainConsole::message(std::string_view line) {
  out_.append(line);
  out_ += '\n';
}

void PlainConsole::flush() {
  if (out_.empty()) return;
  writeAllTo(fd_, out_.data(), out_.size());
  out_.clear();
}

}  // namespace defmorph::host
