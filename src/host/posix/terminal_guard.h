// The terminal as the run holds it, and the terminal as the user gets it
// back: at exit, on a signal that ends the program, and for as long as the
// job is stopped. While a run holds the terminal, typed keys are not echoed,
// rows 1-24 scroll on their own and the cursor may be hidden; given back, it
// has its earlier keyboard mode, the whole screen as scroll region, the usual
// colours and a visible cursor, and the drawn text stays on the screen.
//
// The operations marked async-signal-safe are what the signal handlers call:
// they write prepared bytes and set prepared keyboard modes, nothing more.
#pragma once

#include <string_view>

#include <signal.h>

namespace defmorph::host {

// What the terminal is sent when given back; the cursor stays where the run
// left it.
inline constexpr std::string_view TerminalRestore =
    "\x1b"
    "7"       // save the cursor
    "\x1b[r"  // scroll region back to the whole screen (homes the cursor)
    "\x1b"
    "8"           // cursor back where it was
    "\x1b[0m"     // usual colours
    "\x1b[?25h";  // cursor shown

// Holds off signals for its lifetime, so that bytes on their way to the
// terminal and the state recorded for the handlers always agree. With
// `terminalAccess` false, SIGTTIN and SIGTTOU still come through: a job in
// the background is then stopped before it changes the keyboard mode, rather
// than allowed to change it under the shell.
class HeldSignals {
 public:
  explicit HeldSignals(bool terminalAccess = true);
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

// Control sequences have gone to the terminal on `fd`. For when the job
// carries on after a stop, `state` sets again the state they left it in
// (scroll region, colours, cursor visibility) and `cursor` puts the cursor
// back. Call with the signals held; each is cut at 48 bytes.
void recordDisplay(int fd, std::string_view state, std::string_view cursor);
// Output went to the display past its console (the failure report): the
// cursor is put back where the stop found it instead. Call with the signals
// held.
void displayWrittenPast();
// The owner has given the display back itself.
void forgetDisplay();

// How the keyboard (standard input) is read: not at all while the run draws
// (Quiet: no echo, no line editing, and Ctrl-Z still stops the job), or for
// the key wait (KeyWait: every key, the break keys and Ctrl-Z included).
enum class KeyboardMode { Quiet, KeyWait };

// Keeps the keyboard's present mode to be given back and makes it Quiet.
// Does nothing when standard input is no terminal. Started in the
// background, the job stops here until it is brought to the foreground.
void quietKeyboard();
// Switches to `mode` if quietKeyboard() took the keyboard.
void useKeyboardMode(KeyboardMode mode);

// The job is stopping: gives the terminal back, unless the job is in the
// background (the terminal is the shell's then). Async-signal-safe.
void handTerminalOver();
// The job carries on: in the foreground, takes the terminal again (mode,
// display state) as it was before the stop. Async-signal-safe.
void takeTerminalAgain();
// Grows whenever the screen may have been written over past the console:
// by the failure report, or by the shell while the job was stopped.
int displayOverwrites();

// The program ends: gives back whatever is still held, then forgets it.
// Async-signal-safe.
void restoreTerminalNow();

}  // namespace defmorph::host
