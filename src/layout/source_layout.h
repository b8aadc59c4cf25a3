// The source definition: 318 elements in 106 read groups, two of which are
// present only when E001 ends in "Pelk", then the trailing list whose count
// is E252.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "failure/progress.h"
#include "layout/source_values.h"
#include "valuetext/value_reader.h"

namespace defmorph::layout {

enum GroupFlags : std::uint8_t {
  NoFlags = 0,
  Conditional = 1,  // read only when PelkSuffixTest holds
  StatusLine = 2,   // the status line is drawn after the group
};

struct SourceGroup {
  int first;               // number of the group's first element
  std::string_view kinds;  // one 'S' (string) or 'N' (number) per element
  int flags = NoFlags;
};

extern const std::span<const SourceGroup> SourceLayout;

inline constexpr int TrailingListCount = 252;  // the element holding the list count

// The most bytes of string values a source of `sourceLength` bytes gives
// the definition, to size the string space by: no more than the source
// holds, nor than every element and list entry at the item limit, since
// the rest of a larger source is never read.
std::size_t mostValueBytes(std::size_t sourceLength);

// True exactly when `e001` is at least four bytes long and ends in "Pelk".
bool pelkSuffixTest(std::string_view e001);

// Takes every element and the trailing list from `reader`, calling
// `drawStatusLine` after each flagged group and keeping `progress` on the
// element being taken. Leaves the reader open after the last item taken.
SourceValues readSourceDefinition(valuetext::ValueReader& reader,
                                  const std::function<void()>& drawStatusLine,
                                  failure::Progress& progress);

}  // namespace defmorph::layout
