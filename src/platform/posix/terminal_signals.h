// The signals under which the terminal is given back. Installed once, and
// only for signals whose action is still the default, so that an ignored
// signal stays ignored (the run ignores the break keys, SIGPIPE and SIGXFSZ):
//  - every signal that ends the program and can be caught, the faults
//    (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) included:
//    the terminal is given back, then the signal ends the program with its
//    usual status, as if never caught;
//  - SIGTSTP, SIGTTIN, SIGTTOU: the terminal is given back, then the job
//    stops; where the kernel drops the stop (an orphaned process group) the
//    run takes the terminal again at once. SIGCONT: in the foreground the
//    terminal is set again as the run has it.
// Signals 32 and 33, which the C library keeps for its threads and will not
// let a program catch, end it with the terminal as the run left it, as
// SIGKILL does.
// An exit hook gives the terminal back when the program ends by exit(), once
// keys still arriving have been discarded.
#pragma once

namespace defmorph::platform {

void installTerminalSignals();

// Stops the job as the kernel stops one that writes to the terminal from
// the background (SIGTTOU to its process group), through the stop handler,
// which gives the terminal over first. Where the job ignores SIGTTOU (a
// shell's trap '' TTOU), it stops with SIGTTIN or SIGTSTP, whichever it
// does not ignore, and with all three ignored this process stops alone: a
// job that could not stop would draw from the background. Returns once the
// job carries on, or at once where the kernel drops the stop.
void stopJobForTerminal();

}  // namespace defmorph::platform
