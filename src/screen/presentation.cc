#include "screen/presentation.h"

#include <string_view>

namespace defmorph::screen {
namespace {

constexpr int Black = 0;
constexpr int LightGrey = 7;
constexpr int LightRed = 12;
constexpr int Yellow = 14;
constexpr int BrightWhite = 15;

constexpr std::string_view Trademark = "tm";
constexpr std::string_view Support = "User-Supported Software";
constexpr std::string_view Title = "Convert Pelk .DEF files to XOLT 17.5\xE1";
constexpr std::string_view Usage =
    "Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)";
constexpr std::string_view StatusLine = "Reading Data Elements";
constexpr std::string_view Saved = "Saved XOLT-PC configuration description file XOLT-PC.NEW";

static_assert(Title.size() == 37 && Usage.size() == 79 && Saved.size() == 56);

}  // namespace

void showStartScreen(Screen& screen) {
  screen.setWidth(host::ConsoleColumns);
  screen.clear();
  screen.setCursorVisible(false);

  screen.setColours(BrightWhite, Black);
  screen.tabTo(60);
  screen.writeText(Trademark, true);

  screen.setColours(Yellow, Black);
  screen.writeText({}, true);
  screen.tabTo(28);
  screen.writeText(Support, true);
  screen.writeText({}, true);

  screen.setColours(LightRed, Black);
  screen.tabTo(21);
  screen.writeText(Title, true);

  screen.setColours(LightGrey, Black);
  screen.moveTo(22, 15);
  screen.skipColumns(64);
  screen.flush();
}

void showUsage(Screen& screen) {
  screen.writeMessage(Usage);
  screen.flush();
}

void drawStatusLine(Screen& screen) {
  screen.moveTo(23, 15);
  screen.writeText(StatusLine, true);
  screen.flush();
}

void showConfirmation(Screen& screen) {
  screen.clear();
  screen.moveTo(12, 1);
  screen.setCursorVisible(true);
  screen.writeMessage(Saved);
  screen.moveTo(17, 1);
  screen.flush();
}

}  // namespace defmorph::screen
