// The target's item kinds, and the items that are not a plain source value:
// the constant marks and the values computed from source values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "layout/source_values.h"

namespace defmorph::layout {

enum class ItemKind : std::uint8_t { String, Single, Double };

// An item's value: `text` for a string item, `number` for the others. The
// text may point into the source values or into the scratch string that
// the computing function was given.
struct ItemValue {
  std::string_view text;
  double number = 0;
  // The text is an element's own, which stays as it is until the run ends.
  bool lasting = false;
};

// Computes an item from the source values; `element` is the item's own
// element where it has one. Computing changes no element.
using ComputeItem = ItemValue (*)(const SourceValues& values, int element, std::string& scratch);

// The computing functions below by number, so that a table of items names
// one without holding its address; computeFunction gives the function
// (not for None).
enum class Computed : std::uint8_t { None, TextToDouble, MarkedHead17, Head7, CompositeR103 };
ComputeItem computeFunction(Computed computed);

// The constant texts of string items, named likewise.
enum class ConstantText : std::uint8_t { Empty, VersionMark, ClosingMark };
std::string_view constantText(ConstantText text);

// The version mark "17.5" and the byte 0xE1, first item of R001.
inline constexpr std::string_view VersionMark = "17.5\xE1";
// The bytes FA F9 6F 4F, last item of R111.
inline constexpr std::string_view ClosingMark = "\xFA\xF9oO";

// The numeric value of a string element, as a double, unrounded:
// "  12.5 volts" -> 12.5, "volts" -> 0; raises Overflow or TypeMismatch.
ItemValue textToDouble(const SourceValues& values, int element, std::string& scratch);
// The first 17 bytes of E155 and the byte 0xFA: "" -> "\xFA".
ItemValue markedHead17(const SourceValues& values, int element, std::string& scratch);
// The first 7 bytes of E159.
ItemValue head7(const SourceValues& values, int element, std::string& scratch);
// markedHead17, E156, E157, E178, E158 and head7 joined; longer than
// JoinLimit raises IllegalFunctionCall.
ItemValue compositeR103(const SourceValues& values, int element, std::string& scratch);

}  // namespace defmorph::layout
