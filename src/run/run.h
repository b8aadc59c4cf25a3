// The conversion run: start screen, source name, reading the whole source,
// writing XOLT-PC.NEW, confirmation; any failure ends it with a report.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/files.h"
#include "host/report_channel.h"
#include "host/string_memory.h"
#include "layout/derivations.h"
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
  // When set, told of every value the conversion rules change, as they
  // change it, for a host that shows them beside the target.
  std::function<void(const layout::DerivedChange&)> observeDerivations = {};
};

// The source name from the command tail, as the user spelled it: leading
// blanks skipped, the rest up to a CR or NUL taken whole. The file-name
// rules upper-case it as they shape it, and the host looks for the entry by
// this spelling first (see valuetext::findSource).
//   "  conf.def" -> "conf.def"   "Conf.Def\rx" -> "Conf.Def"   "   " -> ""
//   "conf.def extra" -> "conf.def extra"
std::string_view takeSourceName(std::string_view commandTail);

// One whole run; returns the exit status.
int run(std::string_view commandTail, RunHost& host);

}  // namespace defmorph::run
