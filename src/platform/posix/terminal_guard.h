// The terminal as the run holds it, and the terminal as the user gets it
// back: at exit, on a signal that ends the program, and for as long as the
// job is stopped. While a run holds the terminal, typed keys are not echoed,
// rows 1-24 scroll on their own and the cursor may be hidden; given back, it
// has its keyboard mode from before the run (or as the user set it while the
// job was stopped), the whole screen as scroll region, the usual colours and
// a visible cursor, and the drawn text stays on the screen.
//
// A job in the background never changes the terminal: it stops (SIGTTOU)
// before it would, as the kernel stops a job that writes under `stty
// tostop`, and goes on once it is in the foreground.
//
// The operations marked async-signal-safe are what the signal handlers call:
// they write prepared bytes and set prepared keyboard modes, nothing more.
#pragma once

#include <string_view>

#include <signal.h>

namespace defmorph::platform {

// What the terminal is sent when given back; the cursor stays where the run
// left it, and the terminal's saved cursor holds that place.
inline constexpr std::string_view TerminalRestore =
    "\x1b"
    "7"       // save the cursor
    "\x1b[r"  // scroll region back to the whole screen (homes the cursor)
    "\x1b"
    "8"           // cursor back where it was
    "\x1b[0m"     // usual colours
    "\x1b[?25h";  // cursor shown

// The job's turn at the terminal on `fd`: waits, stopped, while another job
// has the terminal (on a descriptor that is no terminal, or not the one
// that controls the job, there is nothing to wait for), then holds off the
// signals that stop or continue the job for its lifetime, so that bytes on
// their way to the terminal and the state recorded for the handlers always
// agree. Signals that end the program are never held, so that they end it
// even while a write waits for output paused by Ctrl-S; SIGTTOU is not
// held either, so that the kernel still stops a job that lost the terminal.
// A job that cannot be stopped (its process group is orphaned: no shell is
// there to continue it) goes on at once.
class TerminalTurn {
 public:
  explicit TerminalTurn(int fd);
  ~TerminalTurn();
  TerminalTurn(const TerminalTurn&) = delete;
  TerminalTurn& operator=(const TerminalTurn&) = delete;

 private:
  sigset_t previous_;
};

// Control sequences have gone to the terminal on `fd`. For when the job
// carries on after a stop, `state` sets again the state they left it in
// (scroll region, colours, cursor visibility) and `cursor` puts the cursor
// back. Call in a TerminalTurn; each is cut at 48 bytes.
void recordDisplay(int fd, std::string_view state, std::string_view cursor);
// Output went to the display past its console (the failure report): where
// the cursor is, is no longer known. Call in a TerminalTurn.
void displayWrittenPast();
// The owner has given the display back itself.
void forgetDisplay();

// How the keyboard (standard input) is read: not at all while the run draws
// (Quiet: no echo, no line editing, and Ctrl-Z still stops the job), or for
// the key wait (KeyWait: every key, the break keys and Ctrl-Z included).
enum class KeyboardMode { Quiet, KeyWait };

// Once the job has the terminal, keeps the keyboard's present mode to be
// given back and makes it Quiet. Does nothing when standard input is no
// terminal.
void quietKeyboard();
// Switches to `mode` if quietKeyboard() took the keyboard.
void useKeyboardMode(KeyboardMode mode);

// The job is stopping: gives back what the run holds of the terminal,
// unless it has given it already. Async-signal-safe.
void handTerminalOver();
// The job carries on, after the stop of a stop handler (`stopped`: the
// stop took place and its SIGCONT is still to come) or after a stop that
// did not happen. Async-signal-safe.
void carryOnAfterStop(bool stopped);
// SIGCONT. Async-signal-safe.
void continued();
// Grows whenever the screen may have been written over past the console:
// by the failure report, or by the shell while the job was stopped.
int displayOverwrites();

// The run is over: keys still arriving (a paste, a second key after the one
// that ended the key wait) are discarded until the keyboard has been quiet
// for a moment, for at most a few seconds; then the terminal is given back.
void giveTerminalBackAtEnd();
// The program ends: gives back whatever is still held, then forgets it. With
// `atOnce` (a signal ends it), output paused by Ctrl-S is resumed first, so
// that giving the display back cannot wait. Async-signal-safe.
void restoreTerminalNow(bool atOnce);

}  // namespace defmorph::platform
