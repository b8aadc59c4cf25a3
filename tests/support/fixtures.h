// Fixtures that many tests share.
#pragma once

#include <string>

#include "support/source_builder.h"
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

// A source that reads whole but fails while its target is written: E046
// overflows as a double when R015 is built, after R001 to R014 are handed
// over (report line 1015).
inline const std::string& failsWhileWritingSource() {
  static const std::string bytes = [] {
    SourceBuilder builder;
    builder.items[46] = "1E309";
    return builder.build();
  }();
  return bytes;
}

}  // namespace defmorph::testsupport
