// Takes items, one at a time, from a value text file: strings and numbers
// separated by commas and line ends, the caller choosing each item's kind.
//   1,"a,b" ,  x y  CR LF   -> readNumber 1, readString "a,b", readString "x y"
//   5 LF 6,                 -> readNumber 56 (a lone LF ends nothing)
// Every failure is raised as a RunFailure; nothing is skipped or retried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/files.h"
#include "valuetext/string_space.h"

namespace defmorph::valuetext {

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
  // The block's memory, for the run's next use once the source is closed;
  // a little more than a block, so that the writer's first room fits in it.
  static constexpr std::size_t SpentBlockSize = BlockSize + 2048;

  explicit ValueReader(host::HostFiles& files) : files_(files) {}
  ~ValueReader();
  ValueReader(const ValueReader&) = delete;
  ValueReader& operator=(const ValueReader&) = delete;

  // Opens the named source at its first byte; reads nothing. The name is
  // taken as the user spelled it (see findSource).
  void open(std::string_view name);
  // The open source's length as the host knew it at opening: 0 when it
  // could not tell beforehand.
  std::size_t sourceLength() const { return sourceLength_; }
  // The file opened last, so that the target can be told apart from it.
  const host::FileIdentity& identity() const { return identity_; }
  // Read groups leave no trace in the file: neither call reads or moves.
  void beginGroup() {}
  void endGroup() {}
  ValueString readString();
  float readNumber();
  // Releases the file; does nothing when none is open.
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // Once the source is closed the block holds nothing the reader needs,
  // and reading has brought its pages in: memory that costs nothing more.
  // Opening again takes it back.
  std::span<char> spentBlock() { return {block_, sizeof block_}; }

 private:
  enum class Kind { String, Number };
  static constexpr int EndOfData = -1;

  int take();
  int takeFromNextBlock();
  void giveBack() { --position_; }
  bool refill();
  // Gathers one item's text into text_ (Kind decides its ending bytes);
  // true for a quoted item, whose opening quote text_ does not hold.
  bool gather(Kind kind);
  void takeLineFeed();
  void append(char byte);
  // The value text_[start, start + size), in storage of its own size.
  ValueString takeValue(std::size_t start, std::size_t size) const;

  host::HostFiles& files_;
  int fd_ = -1;
  host::FileIdentity identity_;
  bool endOfData_ = false;
  std::uint64_t unread_ = SourceLimit;  // bytes the source may still give
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  std::size_t sourceLength_ = 0;
  std::string text_;
  std::size_t room_ = ItemLimit;  // text_'s limit for the item being gathered
  alignas(16) char block_[SpentBlockSize];
};

}  // namespace defmorph::valuetext
