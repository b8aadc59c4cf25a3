// A value the conversion rules changed, as a line a person reads.
#pragma once

#include <string>

#include "layout/derivations.h"

namespace defmorph::layout {

// The element, the rule, then the value before and after it: a number in
// the shortest text that reads back to it, a string between double quotes
// with its bytes as they are.
//   {"LimitE030", 30, .., 150, 99}               -> E030 LimitE030: 150 -> 99
//   {"ColonPrefix", 57, "DATA", "C:DATA", ..}    -> E057 ColonPrefix: "DATA" -> "C:DATA"
std::string changeLine(const DerivedChange& change);

}  // namespace defmorph::layout
