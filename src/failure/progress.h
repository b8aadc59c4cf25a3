// Where a conversion stands. The stages that walk a layout keep it up to
// date, so that a failure report can name the element or record at fault.
#pragma once

#include <cstdint>

namespace defmorph::failure {

enum class Stage : std::uint8_t {
  Starting,  // setting up the console
  OpeningSource,
  ReadingElement,    // index: the element number, 1 to 318
  ReadingListEntry,  // index: the list entry, 1 to 99
  ClosingSource,
  CreatingTarget,
  Deriving,
  WritingRecord,      // index: the record number, 1 to 112
  WritingListRecord,  // index: the list entry, 1 to 99
  ClosingTarget,
};

struct Progress {
  Stage stage = Stage::Starting;
  int index = 0;
};

}  // namespace defmorph::failure
