// Fixtures that many tests share.
#pragma once

#include <string>

#include "support/temp_directory.h"

namespace defmorph::testsupport {

// The example source the package ships, examples/SAMPLE.DEF.
inline const std::string& sampleSource() {
  static const std::string bytes = readFile(DEFMORPH_EXAMPLES "/SAMPLE.DEF");
  return bytes;
}

// An XOLT-PC.NEW left by an earlier run: what a run that fails before its
// target is opened for writing must leave as it found it.
inline const std::string OldTarget = "previous contents\r\n";

}  // namespace defmorph::testsupport
