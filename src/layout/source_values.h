// The values read from a source definition: elements E001 to E318 and the
// trailing list of up to 99 strings.
#pragma once

#include <array>
#include <vector>

#include "valuetext/value_text.h"

namespace defmorph::layout {

inline constexpr int ElementCount = 318;
inline constexpr int TrailingListCapacity = 99;

struct SourceValues {
  // Indexed by element number (slot 0 unused); an element uses the slot of
  // its kind only. Unread elements keep the empty string or 0.
  std::array<valuetext::ValueText, ElementCount + 1> strings;
  std::array<float, ElementCount + 1> numbers{};
  // Entries 1 to n, stored from index 0.
  std::vector<valuetext::ValueText> trailingList;
};

}  // namespace defmorph::layout
