// The rules that change seven source values before the target is written.
#pragma once

#include <cstddef>

#include "layout/source_values.h"

namespace defmorph::layout {

// The longest string a join may make; longer raises IllegalFunctionCall.
inline constexpr std::size_t JoinLimit = 32767;

// Applies, in order: limitE030; colonPrefix on E057 and on E058 (E059 in
// front); limitToE069 on E132, E111 and E164; defaultE107. Numbers are
// compared as the single-precision values they are.
void applyDerivations(SourceValues& values);

// E030 above 99 becomes 99.
void limitE030(SourceValues& values, int element, int reference);
// A string without a colon gets the reference string in front of it.
void colonPrefix(SourceValues& values, int element, int reference);
// A number above the reference number becomes the reference number.
void limitToE069(SourceValues& values, int element, int reference);
// An empty reference string (E168) makes the element (E107) 32767.
void defaultE107(SourceValues& values, int element, int reference);

}  // namespace defmorph::layout
