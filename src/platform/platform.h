// What each host gives the program, whichever host it is built for: the
// process set-up, the command tail, and its own file system, string memory,
// console and failure-report channel behind the seam's interfaces. Every
// adapter (a folder beside this header, one per host, the only code that
// calls the operating system or the browser) defines these; a program's
// main calls them to wire the core to the host it runs on.
#pragma once

#include <memory>
#include <string>

#include "host/console.h"
#include "host/files.h"
#include "host/report_channel.h"
#include "host/string_memory.h"

namespace defmorph::platform {

// Sets the process up for a run: a standard descriptor (0, 1, 2) that is
// closed is opened on the null device (or, where there is none, on a
// descriptor that can be neither read nor written), so that no file of the
// run takes its number and receives the failure report; the break keys (SIGINT and
// SIGQUIT; Ctrl-C and Ctrl-Break on Windows) never stop it; a closed output
// pipe or a file size limit becomes a reported failure instead of a silent
// end.
void prepareProcess();

// The command tail: on POSIX the arguments after the program name, joined
// by single blanks; on Windows the command line after the program's name,
// as typed.
std::string commandTail(int argc, char** argv);

// The host's own file system.
host::HostFiles& hostFiles();

// The host's memory for the long string values of a large source.
host::StringMemory& stringMemory();

// The console on standard output: one that draws when it is a terminal that
// can (TERM set and not "dumb"), giving the terminal back when destroyed, at
// exit(), on the signals that end the program and while the job is stopped,
// so keep it alive until the run's last output; on Windows, when it is a
// console. Otherwise one that shows only the usage message and the
// confirmation, each as a plain line. On POSIX, when it draws on the
// terminal that controls the program, or its lines go into a pipe and
// standard input is that terminal, typed keys are neither echoed nor kept
// from here on.
std::unique_ptr<host::Console> openConsole();

// The failure report on standard output, the key wait on the terminal.
host::ReportChannel& reportChannel();

}  // namespace defmorph::platform
