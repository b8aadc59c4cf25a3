// What the conversion rules changed in a source, as the run that converted
// it saw them change (run::RunHost's observer of the derivations).
#pragma once

#include <string>
#include <vector>

#include "layout/derivations.h"

namespace defmorph::batch {

// A value before or after a rule: a number, as the shortest text that
// reads back to it (valuetext::shortestText, which is also a JSON number),
// or a string's bytes.
struct ChangedValue {
  bool isString = false;
  std::string text;
  bool operator==(const ChangedValue&) const = default;
};

// One value a rule changed.
struct ValueChange {
  std::string rule;     // "LimitE030"
  std::string element;  // "E030"
  ChangedValue before;
  ChangedValue after;
  bool operator==(const ValueChange&) const = default;
};

//   {"LimitE030", 30, ..., 150.000015f, 99} -> {LimitE030, E030, 150.000015, 99}
//   {"ColonPrefix", 58, "WORK", "C:WORK"}   -> {ColonPrefix, E058, "WORK", "C:WORK"}
ValueChange changeOf(const layout::DerivedChange& change);

// A value as a line of text shows it: a number as it is, a string as a
// JSON string, so that no byte of it acts on a terminal.
std::string shownValue(const ChangedValue& value);

}  // namespace defmorph::batch
