#include "layout/source_layout.h"

#include <algorithm>

namespace defmorph::layout {
namespace {

// Group by group as the source file has always been laid out: the first
// element's number and the kinds of the group's elements in reading order.
constexpr SourceGroup Groups[] = {
    {1, "SSS"},                             // group 1
    {4, "SSS"},                             // group 2
    {7, "NNN"},                             // group 3
    {10, "NN"},                             // group 4
    {12, "NSN"},                            // group 5
    {15, "NNN"},                            // group 6
    {18, "NSSSS"},                          // group 7
    {23, "SSSN"},                           // group 8
    {27, "NNN"},                            // group 9
    {30, "NNS", StatusLine},                // group 10
    {33, "SSS"},                            // group 11
    {36, "SSSS"},                           // group 12
    {40, "SSN"},                            // group 13
    {43, "SSSS"},                           // group 14
    {47, "SNSS", StatusLine},               // group 15
    {51, "SSSS"},                           // group 16
    {55, "SSSS"},                           // group 17
    {59, "SNN"},                            // group 18
    {62, "NNN"},                            // group 19
    {65, "NN"},                             // group 20
    {67, "NS", StatusLine},                 // group 21
    {69, "NN"},                             // group 22
    {71, "NSN"},                            // group 23
    {74, "SNN"},                            // group 24
    {77, "NNN"},                            // group 25
    {80, "NNN"},                            // group 26
    {83, "N", Conditional | StatusLine},    // group 27
    {84, "SN"},                             // group 28
    {86, "NN"},                             // group 29
    {88, "NN", StatusLine},                 // group 30
    {90, "NNN"},                            // group 31
    {93, "NNN"},                            // group 32
    {96, "NNN"},                            // group 33
    {99, "NNN"},                            // group 34
    {102, "NNN"},                           // group 35
    {105, "NNN"},                           // group 36
    {108, "NN", StatusLine},                // group 37
    {110, "NNN"},                           // group 38
    {113, "NNN"},                           // group 39
    {116, "NNN"},                           // group 40
    {119, "NNN"},                           // group 41
    {122, "NNN"},                           // group 42
    {125, "NNN"},                           // group 43
    {128, "NNN"},                           // group 44
    {131, "NNN"},                           // group 45
    {134, "N", StatusLine},                 // group 46
    {135, "NNS"},                           // group 47
    {138, "NN"},                            // group 48
    {140, "SS", StatusLine},                // group 49
    {142, "NSN"},                           // group 50
    {145, "NSS"},                           // group 51
    {148, "NNNN"},                          // group 52
    {152, "NSS"},                           // group 53
    {155, "SSSS"},                          // group 54
    {159, "S", StatusLine},                 // group 55
    {160, "NNN"},                           // group 56
    {163, "NNN"},                           // group 57
    {166, "NNS"},                           // group 58
    {169, "SSS"},                           // group 59
    {172, "NNN"},                           // group 60
    {175, "SSS"},                           // group 61
    {178, "S", StatusLine},                 // group 62
    {179, "SSSS"},                          // group 63
    {183, "NNS"},                           // group 64
    {186, "NNSNN", StatusLine},             // group 65
    {191, "NNNN"},                          // group 66
    {195, "NNN"},                           // group 67
    {198, "NSSS"},                          // group 68
    {202, "SNS"},                           // group 69
    {205, "NNN"},                           // group 70
    {208, "NN"},                            // group 71
    {210, "NN"},                            // group 72
    {212, "NNN"},                           // group 73
    {215, "NNNN"},                          // group 74
    {219, "NNSN"},                          // group 75
    {223, "NSSS"},                          // group 76
    {227, "SSS", StatusLine},               // group 77
    {230, "SSNN"},                          // group 78
    {234, "SNN"},                           // group 79
    {237, "NNNS"},                          // group 80
    {241, "SSSN"},                          // group 81
    {245, "SSS", StatusLine},               // group 82
    {248, "NN"},                            // group 83
    {250, "NN", StatusLine},                // group 84
    {252, "NNN"},                           // group 85
    {255, "NSN"},                           // group 86
    {258, "NNN"},                           // group 87
    {261, "SS"},                            // group 88
    {263, "SSS"},                           // group 89
    {266, "NNNN"},                          // group 90
    {270, "NN"},                            // group 91
    {272, "NN", StatusLine},                // group 92
    {274, "NNN"},                           // group 93
    {277, "SSS"},                           // group 94
    {280, "SSSS"},                          // group 95
    {284, "SS"},                            // group 96
    {286, "SN"},                            // group 97
    {288, "NNN"},                           // group 98
    {291, "NNNN"},                          // group 99
    {295, "NS", StatusLine},                // group 100
    {297, "SSS"},                           // group 101
    {300, "SSSS"},                          // group 102
    {304, "SSSNN"},                         // group 103
    {309, "NNNN"},                          // group 104
    {313, "NSSS"},                          // group 105
    {317, "NN", Conditional | StatusLine},  // group 106
};

static_assert(std::size(Groups) == 106);

}  // namespace

const std::span<const SourceGroup> SourceLayout{Groups};

bool pelkSuffixTest(std::string_view e001) { return e001.ends_with("Pelk"); }

std::size_t mostValueBytes(std::size_t sourceLength) {
  constexpr std::size_t EveryItemAtTheLimit =
      (ElementCount + TrailingListCapacity) * valuetext::ValueReader::ItemLimit;
  return std::min(sourceLength, EveryItemAtTheLimit);
}

SourceValues readSourceDefinition(valuetext::ValueReader& reader,
                                  const std::function<void()>& drawStatusLine,
                                  failure::Progress& progress) {
  SourceValues values;
  readSourceDefinition(reader, drawStatusLine, progress, values);
  // Values to keep past the reader own their bytes.
  for (valuetext::ValueText& text : values.strings) text.ownBytes();
  for (valuetext::ValueText& text : values.trailingList) text.ownBytes();
  return values;
}

void readSourceDefinition(valuetext::ValueReader& reader,
                          const std::function<void()>& drawStatusLine, failure::Progress& progress,
                          SourceValues& values) {
  for (const SourceGroup& group : SourceLayout) {
    // E001 is read in group 1, long before the first conditional group.
    if (!(group.flags & Conditional) || pelkSuffixTest(values.strings[1])) {
      reader.beginGroup();
      int element = group.first;
      for (const char kind : group.kinds) {
        progress = {failure::Stage::ReadingElement, element};
        if (kind == 'S')
          values.strings[element] = reader.readString();
        else
          values.numbers[element] = reader.readNumber();
        ++element;
      }
      reader.endGroup();
    }
    if (group.flags & StatusLine) drawStatusLine();
  }

  // The count is compared as read: 2.5 gives two entries, 99.5 none.
  const float count = values.numbers[TrailingListCount];
  if (count >= 1.0f && count <= float(TrailingListCapacity)) {
    // One allocation, not one for each time the list outgrows its room.
    values.trailingList.reserve(static_cast<std::size_t>(count));
    for (int entry = 1; entry <= count; ++entry) {
      progress = {failure::Stage::ReadingListEntry, entry};
      reader.beginGroup();
      values.trailingList.push_back(reader.readString());
      reader.endGroup();
    }
  }
}

}  // namespace defmorph::layout
