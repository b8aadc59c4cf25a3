#include "platform/posix/terminal_console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/plain_console.h"
#include "platform/posix/fd_output.h"
#include "platform/posix/terminal_guard.h"
#include "screen/presentation.h"
#include "screen/screen.h"

namespace defmorph::platform {
namespace {

using screen::Screen;

// Collects what a console writes to its descriptor. A pipe is no terminal,
// so a TerminalConsole on it reports the 80 x 25 it assumes when unsure.
class Pipe {
 public:
  Pipe() {
    EXPECT_EQ(pipe(fds_), 0);
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    close(fds_[0]);
    close(fds_[1]);
  }
  int writeEnd() const { return fds_[1]; }
  std::string take() {
    std::string bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fds_[0], buffer, sizeof buffer)) > 0) bytes.append(buffer, got);
    return bytes;
  }

 private:
  int fds_[2] = {-1, -1};
};

const std::string Start = "\x1b[1;24r";

TEST(TerminalConsole, BytesOfScreenOperations) {
  struct Case {
    const char* name;
    void (*operations)(Screen&);
    std::string bytes;  // after the clear below
  };
  const Case cases[] = {
      {"hidden cursor, once",
       [](Screen& s) {
         s.setCursorVisible(false);
         s.setCursorVisible(false);
       },
       "\x1b[?25l"},
      {"only the last place of the cursor before a flush",
       [](Screen& s) {
         s.moveTo(22, 15);
         s.moveTo(23, 15);
       },
       "\x1b[23;15H"},
      {"colours and a position once per run of bytes",
       [](Screen& s) {
         s.setColours(12, 0);
         s.moveTo(5, 21);
         s.writeText("17.5\xE1", false);
         s.writeText("!", false);
       },
       "\x1b[5;21H\x1b[0;91;40m17.5\xC3\x9F!"},
      {"the cursor left where the text ended",
       [](Screen& s) {
         s.moveTo(23, 15);
         s.writeText("Reading", true);
       },
       "\x1b[23;15HReading\x1b[24;1H"},
      {"the pending wrap after column 80 is the cursor's column 81",
       [](Screen& s) {
         s.moveTo(3, 79);
         s.writeText("ab", false);
       },
       "\x1b[3;79Hab"},
      {"scrolling at the bottom of rows 1-24",
       [](Screen& s) {
         s.moveTo(24, 1);
         s.writeText("x", true);
       },
       "\x1b[24;1Hx\x1b[24;1H\x1b"
       "D"},
      {"box drawing glyphs", [](Screen& s) { s.writeText("\xC4\xB3\xF9\xFA", false); },
       "\xE2\x94\x80\xE2\x94\x82\xE2\x88\x99\xC2\xB7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    TerminalConsole console(pipe.writeEnd());
    Screen screen(console);
    screen.clear();
    EXPECT_EQ(pipe.take(), "") << "sent before the flush";
    screen.flush();
    EXPECT_EQ(pipe.take(), Start + "\x1b[0;37;40m\x1b[24;80H\x1b[1J\x1b[1;1H");
    c.operations(screen);
    screen.flush();
    EXPECT_EQ(pipe.take(), c.bytes);
  }
}

TEST(TerminalConsole, PaletteToSgr) {
  const char* const expected[16] = {
      "30;40",  "34;44",  "32;42",  "36;46",  "31;41",  "35;45",  "33;43",  "37;47",
      "90;100", "94;104", "92;102", "96;106", "91;101", "95;105", "93;103", "97;107",
  };
  for (int colour = 0; colour < 16; ++colour) {
    Pipe pipe;
    TerminalConsole console(pipe.writeEnd());
    console.put(1, 1, "x", {colour, colour});
    console.flush();
    EXPECT_EQ(pipe.take(), Start + "\x1b[1;1H\x1b[0;" + expected[colour] + "mx") << colour;
  }
}

TEST(TerminalConsole, RestoresOnlyWhatItChanged) {
  Pipe pipe;
  { TerminalConsole unused(pipe.writeEnd()); }
  EXPECT_EQ(pipe.take(), "");
  {
    TerminalConsole console(pipe.writeEnd());
    Screen screen(console);
    screen.setCursorVisible(false);
  }
  // What was still gathered goes out with the restore.
  EXPECT_EQ(pipe.take(), Start + "\x1b[?25l\x1b[1;1H" + std::string(TerminalRestore));
  EXPECT_EQ(TerminalRestore,
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[0m\x1b[?25h");
}

TEST(TerminalConsole, TheStatusLineIsSentOnce) {
  Pipe pipe;
  TerminalConsole console(pipe.writeEnd());
  Screen screen(console);
  showStartScreen(screen);
  pipe.take();
  drawStatusLine(screen);
  EXPECT_EQ(pipe.take(), "\x1b[23;15HReading Data Elements\x1b[24;1H");
  for (int call = 2; call <= 17; ++call) {
    drawStatusLine(screen);
    EXPECT_EQ(pipe.take(), "") << "call " << call;
  }
}

TEST(TerminalConsole, APutIsSentAgainOnceTheCellsMayDiffer) {
  struct Case {
    const char* name;
    void (*between)(host::Console&);
    int row, column;
    host::Colours colours;
    bool sent;
  };
  const host::Colours grey{7, 0};
  const Case cases[] = {
      {"nothing between", [](host::Console&) {}, 5, 5, grey, false},
      {"the cursor placed and shown",
       [](host::Console& c) {
         c.placeCursor(1, 1);
         c.showCursor(true);
       },
       5, 5, grey, false},
      {"another put",
       [](host::Console& c) {
         c.put(5, 6, "x", {7, 0});
       },
       5, 5, grey, true},
      {"a scroll",
       [](host::Console& c) {
         c.scrollTextArea({7, 0});
       },
       5, 5, grey, true},
      {"a clear",
       [](host::Console& c) {
         c.clearTextArea({7, 0});
       },
       5, 5, grey, true},
      {"other colours", [](host::Console&) {}, 5, 5, {12, 0}, true},
      {"another column", [](host::Console&) {}, 5, 6, grey, true},
      {"another row", [](host::Console&) {}, 6, 5, grey, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    TerminalConsole console(pipe.writeEnd());
    console.put(5, 5, "ab", grey);
    c.between(console);
    console.flush();
    pipe.take();
    console.put(c.row, c.column, "ab", c.colours);
    console.flush();
    EXPECT_EQ(pipe.take().find("ab") != std::string::npos, c.sent);
  }
}

TEST(TerminalConsole, StartScreen) {
  Pipe pipe;
  TerminalConsole console(pipe.writeEnd());
  Screen screen(console);
  showStartScreen(screen);
  const std::string bytes = pipe.take();
  EXPECT_EQ(bytes.substr(0, Start.size()), Start);
  EXPECT_NE(bytes.find("\x1b[0;97;40m"), std::string::npos);
  EXPECT_NE(bytes.find("tm"), std::string::npos);
  EXPECT_NE(bytes.find("\x1b[0;91;40m" + std::string(20, ' ') +
                       "Convert Pelk .DEF files to XOLT 17.5\xC3\x9F"),
            std::string::npos);
  EXPECT_EQ(bytes.substr(bytes.size() - 82), "\x1b[22;15H\x1b[0;37;40m" + std::string(64, ' '));
}

TEST(PlainConsole, OnlyTheMessagesAsLines) {
  struct Case {
    const char* name;
    void (*run)(Screen&);
    std::string lines;
  };
  const Case cases[] = {
      {"usage",
       [](Screen& s) {
         showStartScreen(s);
         showUsage(s);
       },
       "Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)\n"},
      {"conversion",
       [](Screen& s) {
         showStartScreen(s);
         for (int i = 0; i < 17; ++i) drawStatusLine(s);
         showConfirmation(s);
       },
       "Saved XOLT-PC configuration description file XOLT-PC.NEW\n"},
      {"reading only",
       [](Screen& s) {
         showStartScreen(s);
         drawStatusLine(s);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe pipe;
    PlainConsole console(
        [&](std::string_view bytes) { writeAllTo(pipe.writeEnd(), bytes.data(), bytes.size()); });
    Screen screen(console);
    c.run(screen);
    EXPECT_EQ(pipe.take(), c.lines);
  }
}

}  // namespace
}  // namespace defmorph::platform
