// Giving the terminal its state back however the program ends: by a return
// from main, by exit(), or by a signal that ends the program (SIGHUP,
// SIGTERM and kin). The drawn text stays on the screen; the cursor is shown,
// the scroll region and colours are reset, and the keyboard mode is put back
// if the key wait had changed it.
#pragma once

#include <string_view>

#include <termios.h>

namespace defmorph::host {

// What the terminal is sent at the end; the cursor stays where the run left it.
inline constexpr std::string_view TerminalRestore =
    "\x1b" "7"    // save the cursor
    "\x1b[r"      // scroll region back to the whole screen (homes the cursor)
    "\x1b" "8"    // cursor back where it was
    "\x1b[0m"     // usual colours
    "\x1b[?25h";  // cursor shown

// Installs, once, the exit hook and handlers for the ending signals whose
// action is still the default (an ignored signal stays ignored). A handler
// restores whatever is armed, then ends the program by the signal's default
// action. SIGINT and SIGQUIT are left alone: the run ignores them.
void installTerminalGuard();

// Control sequences have gone to the terminal on `fd`: send it
// TerminalRestore at the end. Disarmed once the owner has restored it.
void armDisplayRestore(int fd);
void disarmDisplayRestore();

// The keyboard (standard input) is out of its mode `saved` until disarmed.
void armKeyboardRestore(const termios& saved);
void disarmKeyboardRestore();

// Restores and disarms whatever is armed. Async-signal-safe.
void restoreTerminalNow();

}  // namespace defmorph::host
