// The conversion run: start screen, source name, reading the whole source,
// writing XOLT-PC.NEW, confirmation; any failure ends it with a report.
#pragma once

#include <string>
#include <string_view>

#include "host/console.h"
#include "host/files.h"
#include "host/report_channel.h"
#include "host/string_memory.h"
#include "run/failure_report.h"

namespace defmorph::run {

enum ExitStatus : int {
  ExitSuccess = 0,  // converted, or the usage message shown
  ExitFailure = 255,
};

// What a run needs of its host.
struct RunHost {
  host::HostFiles& files;
  host::StringMemory& memory;
  host::Console& console;
  ReportChannel& report;
};

// The source name as the user spelled it: leading blanks skipped, the rest
// up to a CR or NUL taken whole.
//   "  conf.def" -> "conf.def"   "Conf.Def\rx" -> "Conf.Def"   "   " -> ""
std::string_view sourceSpelling(std::string_view commandTail);

// The source name from the command tail: its spelling, upper-cased. The
// host looks it up by the spelling first (see valuetext::findSource).
//   "  conf.def" -> "CONF.DEF"   "conf.def extra" -> "CONF.DEF EXTRA"   "   " -> ""
std::string takeSourceName(std::string_view commandTail);

// One whole run; returns the exit status.
int run(std::string_view commandTail, RunHost& host);

}  // namespace defmorph::run
