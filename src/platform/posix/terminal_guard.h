// The terminal as the run holds it, and the terminal as the user gets it
// back: at exit, on a signal that ends the program, and for as long as the
// job is stopped. While a run holds the terminal, typed keys are not echoed
// and send no signal but Ctrl-Z's, rows 1-24 scroll on their own and the
// cursor may be hidden; given back, it has its keyboard mode from before the
// run (or as the user set it while the job was stopped), the whole screen
// as scroll region, the usual colours and a visible cursor, and the drawn
// text stays on the screen.
//
// A job in the background never changes the terminal: it stops (SIGTTOU,
// also where the shell that started it ignores that signal) before it
// would, as the kernel stops a job that writes under `stty tostop`, and
// goes on once it is in the foreground. A job that no shell can bring back
// (its process group is orphaned) draws nothing and sets nothing while
// another job has the terminal.
//
// What the guard holds goes through three states, one variable that the
// main line and the signal handlers share:
//
//   Untouched  --quietKeyboard(), recordDisplay()-------------->  Held
//   Held       --handTerminalOver() (a stop)------------------->  HandedOver
//   HandedOver --carryOnAfterStop(), continued(), in the
//                foreground: the terminal taken again---------->  Held
//   Held, HandedOver --restoreTerminalNow() (the end)---------->  Untouched
//
// Held means: the keyboard (when quietKeyboard() took one) is in one of the
// run's modes, and the display (once recordDisplay() was told of it) shows
// the run's state. HandedOver: both are as the user had them, and the run
// takes them again only in the foreground. Untouched: nothing is held.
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
// has the terminal, then holds off the signals that stop or continue the
// job for its lifetime, so that bytes on their way to the terminal and the
// state recorded for the handlers always agree. Signals that end the
// program are never held, so that they end it even while a write waits for
// output paused by Ctrl-S; SIGTTOU is not held either, so that the kernel
// still stops a job that lost the terminal.
class TerminalTurn {
 public:
  explicit TerminalTurn(int fd);
  ~TerminalTurn();
  TerminalTurn(const TerminalTurn&) = delete;
  TerminalTurn& operator=(const TerminalTurn&) = delete;

  // Where the job stands at the terminal on `fd`.
  enum class Standing {
    // `fd` is no terminal, or not the one that controls the job: no job
    // has it, so there is nothing to wait for.
    NoJobControl,
    // The job is the terminal's foreground job.
    Foreground,
    // Another job has the terminal, and the job cannot stop to wait for it
    // (no shell is there to continue an orphaned process group).
    OutOfReach,
  };
  Standing standing() const { return standing_; }
  // Whether the terminal may be drawn on or set: not while out of reach.
  bool granted() const { return standing_ != Standing::OutOfReach; }

 private:
  sigset_t previous_;
  Standing standing_;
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

// How the keyboard is read: not at all while the run draws (Quiet: no echo,
// no line editing, Ctrl-C and Ctrl-\ plain keys and Ctrl-Z still a stop),
// or for the key wait (KeyWait: every key, Ctrl-Z included).
enum class KeyboardMode { Quiet, KeyWait };

// Once the job has the terminal on `fd` (the terminal that controls it),
// keeps the keyboard's present mode to be given back and makes it Quiet.
// Does nothing when `fd` is no terminal, or out of reach.
void quietKeyboard(int fd);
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
