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
  char drive = 0;                  // the drive letter typed before ":", or 0
  bool absolute = false;           // began with "\" or "/" (after any drive)
  int levelsUp = 0;                // leading ".." of a relative name
  std::vector<Part> parts;
};

// Shapes and checks a name; raises RunFailure BadFileNameOrNumber (empty),
// DeviceUnavailable (a drive that `naming` does not have: by default any
// but C:) or BadFileName (a forbidden
// byte, a second point in a part, ".." above the root of an absolute name,
// or more than 129 bytes counted as "C:" plus the shaped name).
//   "conf.def" -> CONF.DEF      "c:\\cfg\\..\\a.def" -> \A.DEF
//   "siteconfig" -> SITECONF.IG  "a.json" -> A.JSO    "a*b" -> Bad file name
//   "..\\x" -> levelsUp 1, X    "conf." -> CONF       "kybd:" -> Bad file name
ShapedName shapeName(std::string_view name, const HostNaming& naming = {});

// The host path of the source named `name`, matched part by part without
// regard to case: the typed form of a part before its shaped form, and an
// exact spelling before any other case (looked for in a listing only where
// the host tells case apart). With drive letters, the path begins with the
// drive typed: "D:/" for its root, "D:." for its current directory.
//   "configs/SITE.DEF" -> "Configs/site.def"
//   "siteconfig" -> "siteconfig", or "siteconf.ig" when that is absent
//   with drive letters: "d:\\cfg\\x.def" -> "D:/CFG/X.DEF", "d:x.def" -> "D:./X.DEF"
// Raises as shapeName; BadFileName when the leading ".." of a relative name
// climb above the host's root; DeviceUnavailable when the current directory
// cannot be read; PathNotFound for a missing directory on the way; the
// mapped host failure when a directory cannot be listed. An absent file
// gives its shaped upper-case path, which then fails to open.
std::string findSource(std::string_view name, HostFiles& files);

// The host name in the current directory for the target `name`: an entry
// of exactly the upper-cased name, else one equal to it in another mix of
// case (the first in byte order), else the upper-cased name itself. Where
// the host ignores case, the upper-cased name without a listing.
//   "xolt-pc.new" with only xolt-pc.new present -> "xolt-pc.new"
// Raises the mapped host failure when the directory cannot be listed.
std::string findTarget(std::string_view name, HostFiles& files);

}  // namespace defmorph::valuetext
