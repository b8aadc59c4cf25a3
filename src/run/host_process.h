// The run's side of the host process: the command tail, the signals a run
// must survive, and the report channel on standard output.
#pragma once

#include <string>

#include "run/failure_report.h"

namespace defmorph::run {

// The arguments after the program name, joined by single blanks.
std::string commandTail(int argc, char** argv);

// The break keys (SIGINT, SIGQUIT) never stop a run; a closed output pipe
// or a file size limit becomes a reported failure instead of a silent end.
void ignoreInterruptions();

// The failure report on descriptor 1, the key wait on the terminal.
ReportChannel& standardOutput();

}  // namespace defmorph::run
