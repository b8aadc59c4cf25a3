// Builds source definitions for tests from the source layout itself: every
// element gets a value that names it unless the test sets its own.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace defmorph::testsupport {

struct SourceBuilder {
  // Item texts by element number, written as they stand (quote them
  // yourself); elements not set get "S001"-style strings or their number.
  std::map<int, std::string> items;
  std::vector<std::string> trailingList;  // item texts after the fixed ones
  bool pelk = true;                       // E001 ends in "Pelk"
  enum class Shape { GroupPerLine, ItemPerLine, OneLine } shape = Shape::GroupPerLine;

  std::string build() const;
  // The item text an element gets by default.
  static std::string defaultItem(int element, bool isString);
};

}  // namespace defmorph::testsupport
