// File names as the user writes them (drive letter, "\" or "/" between
// parts, 8.3 parts, any mix of case) and how they are found on this host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "valuetext/host_files.h"

namespace defmorph::valuetext {

// A name after shaping: upper case, "." parts dropped, ".." parts applied,
// long parts given their 8.3 form. Each part keeps the form it was typed in
// (upper-cased) beside its shaped form, because host names may be longer.
struct ShapedName {
  struct Part {
    std::string typed;   // "SITECONFIG"
    std::string shaped;  // "SITECONF.IG"
  };
  bool absolute = false;           // began with "\" or "/" (after any "C:")
  int levelsUp = 0;                // leading ".." of a relative name
  std::vector<Part> parts;
};

// Shapes and checks a name; raises RunFailure BadFileNameOrNumber (empty),
// DeviceUnavailable (a drive other than C:) or BadFileName.
//   "conf.def" -> CONF.DEF      "c:\\cfg\\..\\a.def" -> \A.DEF
//   "siteconfig" -> SITECONF.IG  "a.json" -> A.JSO    "a*b" -> Bad file name
ShapedName shapeName(std::string_view name);

// The host path of the source named `name`, matched part by part without
// regard to case. Raises as shapeName, then PathNotFound for a missing
// directory on the way; an absent file gives a path that fails to open.
std::string findSource(std::string_view name, HostFiles& files);

// The host name in the current directory for the target `name`: an entry
// of exactly the upper-cased name, else one equal to it in another mix of
// case, else the upper-cased name itself.
std::string findTarget(std::string_view name, HostFiles& files);

}  // namespace defmorph::valuetext
