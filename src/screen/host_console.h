// The program's own console and keyboard.
#pragma once

#include <memory>

#include "screen/console.h"

namespace defmorph::screen {

// A TerminalConsole on standard output when it is a terminal and TERM is set
// and not "dumb"; it restores the terminal when destroyed, at exit() and on
// the signals that end the program, so keep it alive until the run's last
// output. Otherwise a PlainConsole, which shows only the usage message and
// the confirmation, each as a plain line.
std::unique_ptr<Console> openHostConsole();

// The key wait after a failure report at a terminal (standard input): a
// short pause, waiting keystrokes discarded, one key read without echo (raw
// mode, put back afterwards and also if a signal ends the program meanwhile),
// and keystrokes that follow it discarded. Returns at once on end of input.
void waitForKey();

}  // namespace defmorph::screen
