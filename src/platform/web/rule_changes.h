// What the conversion rules changed in the run, kept for the page to show
// beside the target it offers.
#pragma once

#include "layout/derivations.h"

namespace defmorph::platform {

// The run's observer of the rules: keeps each change as a line (as
// changeLine words it), its bytes as the screen shows them (code page 437),
// in the text the page reads after the run.
void noteRuleChange(const layout::DerivedChange& change);

}  // namespace defmorph::platform
