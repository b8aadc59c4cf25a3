// Takes items, one at a time, from a value text file: strings and numbers
// separated by commas and line ends, the caller choosing each item's kind.
//   1,"a,b" ,  x y  CR LF   -> readNumber 1, readString "a,b", readString "x y"
//   5 LF 6,                 -> readNumber 56 (a lone LF ends nothing)
// Every failure is raised as a RunFailure; nothing is skipped or retried.
//
// A source whose length the host knows is read, block after block, into
// one piece of memory that holds it whole, and a string value is then seen
// where it lies there (ValueText::inPlace), for as long as the reader
// lives: no copy of it is made. A source of unknown length, or one that
// grows past what was said of it, goes on block by block in the reader's
// own block, and its values are copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/files.h"
#include "valuetext/value_text.h"

namespace defmorph::valuetext {

enum class Plain : std::uint8_t;

// What a closed source leaves the next file of the run. `identity` is the
// file opened last, so that the target can be told apart from it. `room`
// is memory the reader holds and needs no more, at least
// ValueReader::SpentBlockSize bytes where it can: the room past the end of a source held whole,
// whose first page its last bytes have brought in, or else the block that reading in blocks has
// used; empty when there is neither. Opening again takes it back.
struct SpentSource {
  host::FileIdentity identity;
  std::span<char> room;
};

class ValueReader {
 public:
  // Items longer than this (a quoted item's opening quote counted) fail.
  static constexpr std::size_t ItemLimit = 32766;
  // The source is taken in blocks of this size; no rule depends on it. Large
  // enough that a source of megabytes costs few reads.
  static constexpr std::size_t BlockSize = 16384;
  // The largest file a PC file system holds. Bytes past it are never read:
  // there the end of data is met as at the physical end, so that an endless
  // source such as a device of NUL bytes still comes to an end.
  static constexpr std::uint64_t SourceLimit = 0xFFFFFFFF;
  // The memory left once the source is closed, for the run's next use: a
  // little more than a block, so that the writer's first room fits in it.
  static constexpr std::size_t SpentBlockSize = BlockSize + 2048;
  // Sources up to this length are held whole; longer ones, more than all
  // their values could take, go block by block.
  static constexpr std::size_t WholeLimit = std::size_t{16} << 20;

  explicit ValueReader(host::HostFiles& files) : files_(files) {}
  // Gives back the memory that held the source, and so every value seen
  // in place there.
  ~ValueReader();
  ValueReader(const ValueReader&) = delete;
  ValueReader& operator=(const ValueReader&) = delete;

  // Opens the named source at its first byte; reads nothing. The name is
  // taken as the user spelled it (see findSource).
  void open(std::string_view name);
  // The open source's length as the host knew it at opening: 0 when it
  // could not tell beforehand.
  std::size_t sourceLength() const { return sourceLength_; }
  // Read groups leave no trace in the file: neither call reads or moves.
  void beginGroup() {}
  void endGroup() {}
  // A value in place stays valid while the reader lives and opens nothing
  // else.
  ValueText readString() {
    ValueText value;
    if (!takePlainString(value)) value = gatherString();
    return value;
  }
  float readNumber() {
    if (const std::optional<float> value = takePlainNumber()) return *value;
    return gatherNumber();
  }
  // Releases the file (nothing to release when none is open) and hands
  // over what the run's next file may use of it.
  SpentSource close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  enum class Kind { String, Number };

  std::span<char> spentRoom();
  static constexpr int EndOfData = -1;

  int take();
  int takeFromNextBlock();
  void giveBack() { --position_; }
  bool refill();
  // The source whole from here, when its length is known and memory for
  // it is there; otherwise it stays in blocks.
  void startWhole();
  // The source grew past its room: what the item holds so far goes to
  // text_, and the rest comes block by block.
  void leaveWhole();
  void releaseWhole() noexcept;
  // Gathers one item's text into text_ (Kind decides its ending bytes);
  // true for a quoted item, whose opening quote text_ does not hold.
  bool gather(Kind kind);
  // The items most sources are made of, taken in one pass when the window
  // at hand holds them whole up to the comma or CR that ends them: digits
  // with at most a sign and a point, and strings with no byte that the
  // item rules drop. Nothing (or false), with nothing taken, for any other
  // item, which gather() then takes byte by byte.
  std::optional<float> takePlainNumber();
  bool takePlainString(ValueText& value);
  // An item by the item rules.
  ValueText gatherString();
  float gatherNumber();
  // Past the comma or CR at `stop` that ended a plain item, and the LF
  // after a CR.
  void endPlainItem(const char* stop);
  // The next block read into the source held whole, where it has room for
  // it; false, with nothing read, in blocks or at the end of data.
  bool readOnWhole();
  // Where the run of plain bytes from `from` ends, the source held whole
  // read on as far as it goes (a little past the item limit at most).
  template <Plain Kind>
  const char* plainRunOnward(const char* from);
  void takeLineFeed();
  // The bytes kept for the item being gathered: in the whole source they
  // are moved up in place over any dropped ones, in blocks they go to
  // text_.
  void keep(char byte);
  void keep(const char* at, std::size_t size);
  std::size_t keptSize() const;
  std::string_view kept() const;
  // The value kept()[start, start + size).
  ValueText takeValue(std::size_t start, std::size_t size) const;

  host::HostFiles& files_;
  int fd_ = -1;
  host::FileIdentity identity_;
  bool endOfData_ = false;
  std::uint64_t unread_ = SourceLimit;  // bytes the source may still give
  bool inWhole() const { return whole_ != nullptr && window_ == whole_; }
  // Reading goes on in the block from here, which is made on first use:
  // a source held whole never needs it.
  void useBlock();

  // position_ and filled_ count from window_: the whole source, or block_.
  char* window_ = nullptr;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  std::size_t sourceLength_ = 0;
  // The memory that holds the source whole, and its size; null without.
  char* whole_ = nullptr;
  std::size_t wholeSize_ = 0;
  bool wholeTried_ = false;
  bool wholeFromRegion_ = false;
  // In the whole source, the item's kept bytes are [itemStart_, keptEnd_).
  char* itemStart_ = nullptr;
  char* keptEnd_ = nullptr;
  std::string text_;
  std::size_t room_ = ItemLimit;  // the limit of the item being gathered
  std::unique_ptr<char[]> block_;
};

}  // namespace defmorph::valuetext
