// The rules that change seven source values before the target is written.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "layout/source_values.h"

namespace defmorph::layout {

// The longest string a join may make; longer raises IllegalFunctionCall.
inline constexpr std::size_t JoinLimit = 32767;

// Applies, in order: limitE030; colonPrefix on E057 and on E058 (E059 in
// front); limitToE069 on E132, E111 and E164; defaultE107. Numbers are
// compared as the single-precision values they are.
void applyDerivations(SourceValues& values);

// A value one rule changed. Both slots of the element are given, as they
// were before the rule and after it; the slot of the element's kind is the
// one that differs.
struct DerivedChange {
  std::string_view rule;  // "LimitE030", "ColonPrefix", "LimitToE069", "DefaultE107"
  int element;
  std::string_view stringBefore;
  std::string_view stringAfter;
  float numberBefore;
  float numberAfter;
};

// The same rules, telling `observe` of every value they change, in the
// order they change them: for a source with E030 150, one change
// {"LimitE030", 30, ..., 150, 99}.
void applyDerivations(SourceValues& values,
                      const std::function<void(const DerivedChange&)>& observe);

// The rules named after their element change that element; the others
// take the element they change.

// E030 above 99 becomes 99: 150 -> 99, 99.5 -> 99, 99 and below stay.
void limitE030(SourceValues& values);
// A string element without a colon gets E059 in front of it:
// "DATA" with E059 "C:" -> "C:DATA"; "A:DATA" stays.
void colonPrefix(SourceValues& values, int element);
// A number element above E069 becomes E069.
void limitToE069(SourceValues& values, int element);
// An empty E168 makes E107 32767; a single blank is not empty.
void defaultE107(SourceValues& values);

}  // namespace defmorph::layout
