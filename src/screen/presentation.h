// The fixed layout of everything the run shows on its screen, apart from the
// failure report: the start screen, the usage message, the status line while
// the source is read, and the confirmation. Colours are 7 on 0 after the
// start screen and stay so. Each operation has handed its output to the
// host when it returns: after each the run reads the source, waits for a key
// or ends.
#pragma once

#include "screen/screen.h"

namespace defmorph::screen {

// Checks the console shows 80 columns (raises Failure::IllegalFunctionCall
// otherwise), clears it, hides the cursor and draws the banner:
//   row 1, columns 60-61, 15 on 0: "tm"
//   row 3, columns 28-50, 14 on 0: "User-Supported Software"
//   row 5, columns 21-57, 12 on 0: "Convert Pelk .DEF files to XOLT 17.5" 0xE1
//   row 22, columns 15-78, 7 on 0: blanks
// and leaves the cursor at row 22, column 79.
void showStartScreen(Screen& screen);

// The 79-byte usage message, which does not fit after the start screen's
// blanks and so fills row 23 from column 1; cursor at row 24, column 1.
void showUsage(Screen& screen);

// "Reading Data Elements" at row 23, columns 15-35; cursor at row 24,
// column 1. The same bytes at the same place on every call.
void drawStatusLine(Screen& screen);

// Clears the screen and names the saved file on row 12 from column 1; leaves
// the cursor shown at row 17, column 1.
void showConfirmation(Screen& screen);

}  // namespace defmorph::screen
