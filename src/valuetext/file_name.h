// File names as the user writes them (drive letter, "\" or "/" between
// parts, 8.3 parts, any mix of case) and how they are found on this host.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"

namespace defmorph::valuetext {

// A name after shaping: upper case, "." parts dropped, ".." parts applied,
// long parts given their 8.3 form. Each part keeps the spelling it was typed
// in and its upper-cased form beside its shaped form, because host names may
// be longer and may tell case apart.
struct ShapedName {
  struct Part {
    std::string asTyped;     // "SiteConfig"
    std::string upperCased;  // "SITECONFIG"
    std::string shaped;      // "SITECONF.IG"
  };
  char drive = 0;         // the drive letter typed before ":", or 0
  bool absolute = false;  // began with "\" or "/" (after any drive)
  int levelsUp = 0;       // leading ".." of a relative name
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
ShapedName shapeName(std::string_view name, const host::HostNaming& naming = {});

// The host path of the source named `name`, found part by part. Each part
// is first looked up directly: exactly as the user spelled it, then in its
// shaped upper-case form. Only when neither is there (as a directory for
// the parts before the last, as a file for the last) is the directory
// listed for an entry equal to either form without regard to case; among
// those, a directory is preferred before the last part and a file for the
// last, then the first in byte order. A directory that may be searched but
// not listed still serves the direct forms. A host that ignores case is
// never listed. With drive letters, the parts are joined by "\" and the
// path begins with the drive typed: "D:\" for its root, "D:." for its
// current directory; a name from the root without a drive begins with the
// root of the current directory's drive.
//   "xolt7pc.def" beside Xolt7Pc.Def -> "xolt7pc.def"
//   "CONF.DEF" with the directory Conf.Def and the file conf.def -> "conf.def"
//   "configs/SITE.DEF" -> "Configs/site.def"
//   "siteconfig" -> "siteconfig", or "SITECONF.IG" when that is absent
//   with drive letters: "d:\\cfg\\x.def" -> "D:\\CFG\\X.DEF", "d:x.def" -> "D:.\\X.DEF",
//   and with C:\WORK current "/cfg/x.def" -> "C:\\CFG\\X.DEF"
// Raises as shapeName; BadFileName when the leading ".." of a relative name
// climb above the host's root; DeviceUnavailable when the current directory
// cannot be read; PathNotFound for a missing directory on the way; the
// mapped host failure when a directory cannot be looked at. An absent file
// gives its shaped upper-case path, which then fails to open; a last part
// found only as a directory gives that directory, which fails too.
std::string findSource(std::string_view name, host::FileNames& names,
                       const host::FailureMapping& failures);

// The entry in the current directory for the target `name`, seen as it is
// (a link not followed, so a dangling one counts): among the entries that
// can be the target (anything but a directory), the upper-cased name, else
// one equal to it in another mix of case (the first in byte order), so
// that a run rewrites the file instead of adding a second one; `found` is
// then set. With none, the upper-cased name, not found. The directory is
// listed unless the upper-cased name is such an entry, and one that may
// not be listed has no other spelling to offer. Where the host ignores
// case, the upper-cased name without a look.
//   "xolt-pc.new" with only xolt-pc.new present -> "xolt-pc.new", found
//   "xolt-pc.new" with the directory Xolt-Pc.New and the file xolt-pc.new
//     -> "xolt-pc.new", found
// Raises the mapped host failure when the directory cannot be looked at.
host::TargetEntry findTarget(std::string_view name, host::FileNames& names,
                             const host::FailureMapping& failures);

}  // namespace defmorph::valuetext
