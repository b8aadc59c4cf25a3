// What the conversion rules changed in the run, kept for the page to show
// beside the target it offers.
#pragma once

#include <string_view>

namespace defmorph::platform {

// Adds one line, its bytes as the screen shows them (code page 437), to the
// text the page reads after the run.
void noteRuleChange(std::string_view line);

}  // namespace defmorph::platform
