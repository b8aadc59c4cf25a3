// The target definition: records R001 to R112, each a list of items of a
// fixed kind and source, then one record per trailing list entry.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "failure/progress.h"
#include "layout/source_values.h"
#include "layout/target_items.h"
#include "valuetext/value_writer.h"

namespace defmorph::layout {

// Where an item's value comes from: a source element, a computing function
// (which may also use `element`), or neither, for a constant: `text` for a
// string item, `number` for the others (by default "" or 0; the constant
// numbers are small whole ones). The table holds no addresses: the program
// is loaded at a random address, and every address in a table is fixed up
// at each start, its pages copied. Six bytes an item keep the whole table
// within two pages.
struct TargetItem {
  ItemKind kind = ItemKind::String;
  Computed compute = Computed::None;
  ConstantText text = ConstantText::Empty;
  std::int8_t number = 0;
  std::uint16_t element = 0;
};

inline constexpr int MaxRecordItems = 6;

struct TargetRecord {
  std::array<TargetItem, MaxRecordItems> items{};
  std::uint8_t count = 0;
  // An item is computed, and may fail: the record is built whole first.
  bool computes = false;
};

extern const std::span<const TargetRecord> TargetLayout;

// Hands R001 to R112 and the list records to `writer`, item by item, each
// record built whole before its first item is handed over, and keeping
// `progress` on the record being written. The elements' strings are handed
// over as lasting until the writer is closed: `values` must outlive that.
void writeTargetDefinition(const SourceValues& values, valuetext::ValueWriter& writer,
                           failure::Progress& progress);

}  // namespace defmorph::layout
