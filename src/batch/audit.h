// What the conversion rules change in a source: read by the converter's own
// reader and layout, then passed through its own rules, each change noted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace defmorph::batch {

// One value a rule changed. `before` and `after` are JSON values: a number
// for a number element ("150", "99", "0.5"), a JSON string for a string one.
struct ValueChange {
  std::string rule;     // "LimitE030"
  std::string element;  // "E030"
  std::string before;
  std::string after;
};

struct Audit {
  // Empty when the source reads whole; else the failure text the converter
  // meets on it ("Input past end of file"), and no changes.
  std::string failure;
  std::vector<ValueChange> changes;
};

// The audit of the source whose whole content is `source`.
//   E030 150, E168 ""  -> {LimitE030 E030 150 -> 99, DefaultE107 E107 0 -> 32767}
Audit auditSource(std::string_view source);

}  // namespace defmorph::batch
