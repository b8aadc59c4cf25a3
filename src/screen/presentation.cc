#include "screen/presentation.h"

#include <string_view>

namespace defmorph::screen {
namespace {

constexpr int kBlack = 0;
constexpr int kLightGrey = 7;
constexpr int kLightRed = 12;
constexpr int kYellow = 14;
constexpr int kBrightWhite = 15;

constexpr std::string_view kTrademark = "tm";
constexpr std::string_view kSupport = "User-Supported Software";
constexpr std::string_view kTitle = "Convert Pelk .DEF files to XOLT 17.5\xE1";
constexpr std::string_view kUsage =
    "Error!!! Program usage is DEFMORPH cnfgfilename.Def (i.e. DEFMORPH XOLT7PC.DEF)";
constexpr std::string_view kStatusLine = "Reading Data Elements";
constexpr std::string_view kSaved = "Saved XOLT-PC configuration description file XOLT-PC.NEW";

static_assert(kTitle.size() == 37 && kUsage.size() == 79 && kSaved.size() == 56);

}  // namespace

void showStartScreen(Screen& screen) {
  screen.setWidth(kConsoleColumns);
  screen.clear();
  screen.setCursorVisible(false);

  screen.setColours(kBrightWhite, kBlack);
  screen.tabTo(60);
  screen.writeText(kTrademark, true);

  screen.setColours(kYellow, kBlack);
  screen.writeText({}, true);
  screen.tabTo(28);
  screen.writeText(kSupport, true);
  screen.writeText({}, true);

  screen.setColours(kLightRed, kBlack);
  screen.tabTo(21);
  screen.writeText(kTitle, true);

  screen.setColours(kLightGrey, kBlack);
  screen.moveTo(22, 15);
  screen.skipColumns(64);
}

void showUsage(Screen& screen) { screen.writeMessage(kUsage); }

void drawStatusLine(Screen& screen) {
  screen.moveTo(23, 15);
  screen.writeText(kStatusLine, true);
}

void showConfirmation(Screen& screen) {
  screen.clear();
  screen.moveTo(12, 1);
  screen.setCursorVisible(true);
  screen.writeMessage(kSaved);
  screen.moveTo(17, 1);
}

}  // namespace defmorph::screen
