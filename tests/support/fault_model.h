// Where a conversion stands at a given byte, worked out from the files
// alone: which source item takes a byte, which target record holds one, and
// the failure report a fault there must give. Fault tests compare the
// program against this model instead of against its own bookkeeping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace defmorph::testsupport {

// True in the sanitizer build, where exhaustive loops take a sample.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool Sanitized = true;
#else
inline constexpr bool Sanitized = false;
#endif
#else
inline constexpr bool Sanitized = false;
#endif

// Every k in [1, count] in the normal build; in the sanitizer build every
// `stride`-th k, the first and the last always included.
std::vector<int> sampleOf(int count, int stride);

// The step a report names and its code location.
struct ReportPlace {
  unsigned step;
  std::string address;
};

inline const ReportPlace OpeningSource{9002, "2000:0010"};
inline const ReportPlace CreatingTarget{9004, "3000:0010"};
inline const ReportPlace ClosingTarget{9006, "3000:0050"};

//   reportLine("Disk full", {1004, "3000:0030"})
//     -> "\r\nDisk full in line 1004 of module DEFMORPH at address 3000:0030\r\n"
std::string reportLine(std::string_view text, const ReportPlace& place);

// The CR LF pairs in `bytes`: the records of a target whose strings hold none.
int countLineEnds(std::string_view bytes);

// One item of a source as the conversion takes it, for sources made of
// spaces, commas, CR, CR LF, quoted and unquoted items (no LF alone, tab,
// NUL or end mark).
struct SourceItem {
  std::size_t start;  // its first byte, after the spaces passed over
  std::size_t reach;  // one past the last byte taken for it, a byte given
                      // back included; one past the end when it met the end
  std::string value;  // as a string item, or the text of a number item
  ReportPlace place;  // where a failure while taking it is reported
};

struct SourceModel {
  std::vector<SourceItem> items;  // in reading order, up to the last needed
  std::size_t needed = 0;         // items the conversion takes
  ReportPlace missing{0, ""};     // where the first item not there is reported
  bool complete() const { return items.size() == needed; }
  // The file offsets at which the reader asks the host for a block, in
  // order: the start of every block it reaches, and the end when an item
  // meets it.
  std::vector<std::size_t> readOffsets(std::size_t size) const;
  // The item that takes the byte at `offset` first.
  const SourceItem& takerOf(std::size_t offset) const;
};

SourceModel modelSource(std::string_view source);

// Where a failure is reported while the target byte at `offset` is put:
// records by the line ends before it (the target's strings hold no LF).
ReportPlace writingPlace(std::string_view target, std::size_t offset);

// The hand-overs of a complete conversion, as the host saw them.
struct HandOver {
  std::size_t begin, end;  // target bytes handed over
  ReportPlace place;       // where a failure of this hand-over is reported
};

// From the sizes of a clean run's writes: a write smaller than the buffer
// is the close's, every other one is made while a record is put.
std::vector<HandOver> handOvers(std::string_view target, const std::vector<std::size_t>& sizes);

// A source whose target spans many buffers: strings around the buffer size
// (some long enough to be handed over directly) and 99 list entries.
std::string largeSource();

}  // namespace defmorph::testsupport
