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

inline constexpr std::size_t MaxGroupElements = 5;

// One 'S' (string) or 'N' (number) per element of a group, in reading
// order, held in the table itself rather than by the address of a text,
// which would be fixed up at every start of the program.
class ElementKinds {
 public:
  template <std::size_t Length>
  consteval ElementKinds(const char (&kinds)[Length]) : size_(Length - 1) {
    static_assert(Length - 1 <= MaxGroupElements);
    for (std::size_t i = 0; i < size_; ++i) kinds_[i] = kinds[i];
  }
  std::size_t size() const { return size_; }
  char operator[](std::size_t i) const { return kinds_[i]; }
  const char* begin() const { return kinds_; }
  const char* end() const { return kinds_ + size_; }

 private:
  char kinds_[MaxGroupElements] = {};
  std::uint8_t size_;
};
struct SourceGroup {
  int first;           // number of the group's first element
  ElementKinds kinds;  // the kind of each of its elements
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

// Takes every element and the trailing list from `reader` into `values`,
// as they are when new, calling `drawStatusLine` after each flagged group
// and keeping `progress` on the element being taken. Leaves the reader
// open after the last item taken. String values may be seen in place where
// the reader holds the source: they must be gone before the reader is.
void readSourceDefinition(valuetext::ValueReader& reader,
                          const std::function<void()>& drawStatusLine, failure::Progress& progress,
                          SourceValues& values);
// The same, into values of its own, whose strings hold their own bytes:
// they outlast the reader.
SourceValues readSourceDefinition(valuetext::ValueReader& reader,
                                  const std::function<void()>& drawStatusLine,
                                  failure::Progress& progress);

}  // namespace defmorph::layout
