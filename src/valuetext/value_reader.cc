#include "valuetext/value_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "failure/run_failure.h"
#include "valuetext/byte_runs.h"
#include "valuetext/decimal_value.h"
#include "valuetext/file_name.h"
#include "valuetext/number_parse.h"
#include "valuetext/string_space.h"

namespace defmorph::valuetext {

using host::HostAction;

static_assert(ValueReader::SpentBlockSize <= SourceReadRoom);

ValueReader::~ValueReader() {
  if (fd_ >= 0) files_.close(fd_);
  releaseWhole();
}

void ValueReader::open(std::string_view name) {
  const std::string path = findSource(name, files_, files_);
  const int fd = files_.openForReading(path);
  if (fd < 0) files_.raiseFailure(HostAction::OpenSource, -fd);
  fd_ = fd;
  if (const int rc = files_.identity(fd_, identity_); rc < 0)
    files_.raiseFailure(HostAction::OpenSource, -rc);
  endOfData_ = false;
  unread_ = SourceLimit;
  releaseWhole();
  window_ = nullptr;
  position_ = filled_ = 0;
  // Only a hint for where values are kept: unknown, it is no failure.
  const long long length = files_.fileLength(fd);
  sourceLength_ = length > 0 ? static_cast<std::size_t>(length) : 0;
}

SpentSource ValueReader::close() {
  if (fd_ >= 0) {
    // A descriptor opened for reading holds nothing that could be lost.
    files_.close(fd_);
    fd_ = -1;
  }
  return {identity_, spentRoom()};
}

std::span<char> ValueReader::spentRoom() {
  if (inWhole()) {
    // Past the bytes read, from the next 16-byte boundary on.
    const std::size_t from = (filled_ + 15) / 16 * 16;
    if (from >= wholeSize_) return {};
    return {whole_ + from, wholeSize_ - from};
  }
  if (block_ == nullptr) return {};
  return {block_.get(), SpentBlockSize};
}

void ValueReader::useBlock() {
  if (block_ == nullptr) block_.reset(new char[SpentBlockSize]);
  window_ = block_.get();
  position_ = filled_ = 0;
}

void ValueReader::startWhole() {
  wholeTried_ = true;
  if (sourceLength_ == 0 || sourceLength_ > WholeLimit) return;
  // Room for a block past the end said, where the end of data is read,
  // and once the source is closed the run's next use of it.
  const std::size_t size = sourceLength_ + SpentBlockSize;
  void* bytes = allocateSpareBuffer(size);
  wholeFromRegion_ = bytes != nullptr;
  if (bytes == nullptr) bytes = ::operator new(size, std::nothrow);
  if (bytes == nullptr) return;
  whole_ = window_ = static_cast<char*>(bytes);
  wholeSize_ = size;
  position_ = filled_ = 0;
}

void ValueReader::leaveWhole() {
  text_.assign(kept());
  useBlock();
}

void ValueReader::releaseWhole() noexcept {
  // Memory of the run's region is given back with the region, whole.
  if (whole_ != nullptr && !wholeFromRegion_) ::operator delete(whole_);
  whole_ = nullptr;
  wholeSize_ = 0;
  wholeTried_ = false;
}

bool ValueReader::refill() {
  if (unread_ == 0) return false;
  if (!wholeTried_) startWhole();
  if (inWhole() && wholeSize_ - filled_ < BlockSize) leaveWhole();
  // In the whole source the bytes read stay where they are; a block is
  // read over the last one.
  if (!inWhole()) useBlock();
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(BlockSize, unread_));
  const long got = files_.read(fd_, window_ + filled_, size);
  if (got < 0) files_.raiseFailure(HostAction::ReadSource, static_cast<int>(-got));
  filled_ += static_cast<std::size_t>(got);
  unread_ -= static_cast<std::size_t>(got);
  return got > 0;
}

// The end of data, once met (the physical end or the byte 0x1A), stays met.
// Most bytes come from the window at hand, in line; the next block is read
// out of line.
inline int ValueReader::take() {
  if (position_ < filled_ && !endOfData_) [[likely]] {
    const auto byte = static_cast<unsigned char>(window_[position_++]);
    if (roleOf(byte) != EndMark) [[likely]]
      return byte;
    endOfData_ = true;
    return EndOfData;
  }
  return takeFromNextBlock();
}

int ValueReader::takeFromNextBlock() {
  if (endOfData_ || !refill()) {
    endOfData_ = true;
    return EndOfData;
  }
  return take();
}

inline std::size_t ValueReader::keptSize() const {
  return inWhole() ? static_cast<std::size_t>(keptEnd_ - itemStart_) : text_.size();
}

inline std::string_view ValueReader::kept() const {
  return inWhole() ? std::string_view(itemStart_, keptSize()) : std::string_view(text_);
}

// The byte just taken, or one that stands for it: never past it.
inline void ValueReader::keep(char byte) {
  if (keptSize() == room_) failure::raise(failure::Failure::IllegalFunctionCall);
  if (inWhole())
    *keptEnd_++ = byte;
  else
    text_.push_back(byte);
}

// Bytes of the window, from where the last kept one ended or further on.
inline void ValueReader::keep(const char* at, std::size_t size) {
  if (size > room_ - keptSize()) failure::raise(failure::Failure::IllegalFunctionCall);
  if (!inWhole()) {
    text_.append(at, size);
    return;
  }
  // Only after a dropped byte is there a gap to close.
  if (keptEnd_ != at) std::memmove(keptEnd_, at, size);
  keptEnd_ += size;
}

bool ValueReader::gather(Kind kind) {
  text_.clear();
  itemStart_ = keptEnd_ = window_ + position_;

  // Step 1: pass over spaces; only here does the end of data fail.
  int byte = take();
  while (byte != EndOfData && roleOf(byte) == Space) byte = take();
  if (byte == EndOfData) failure::raise(failure::Failure::InputPastEndOfFile);

  // Step 2: a quote opens a string item only as its first byte. It counts
  // towards the item's length but is not kept.
  const bool quoted = kind == Kind::String && roleOf(byte) == Quote;
  room_ = ItemLimit;
  if (quoted) {
    --room_;
    byte = take();
  }
  if (inWhole()) {
    itemStart_ = keptEnd_ = window_ + position_ - (byte == EndOfData ? 0 : 1);
  } else if (text_.capacity() < ItemLimit) {
    // Room for the longest item, so that gathering never grows the text.
    text_.reserve(ItemLimit);
  }

  // Step 3: gather until the ending byte; the end of data completes the item.
  Role ending;
  for (;;) {
    if (byte == EndOfData) return quoted;
    const Role role = roleOf(byte);
    if (!quoted && role == Cr) {
      takeLineFeed();
      return quoted;
    }
    if (!quoted && role == Lf) {
      // A lone LF ends nothing; a CR right after a LF is dropped with it.
      if (kind == Kind::Number)
        keep('\n');
      else
        position_ += runOf<'\n'>(window_ + position_, window_ + filled_);
      byte = take();
      if (byte != EndOfData && roleOf(byte) == Cr) byte = take();
      continue;
    }
    if (role == Nul) {
      // NULs leave no trace; a file of them is one item, dropped wholesale.
      position_ += runOf<0>(window_ + position_, window_ + filled_);
      byte = take();
      continue;
    }
    const bool ends =
        quoted ? role == Quote : role == Comma || (kind == Kind::Number && role == Space);
    if (ends) {
      ending = role;
      break;
    }
    keep(static_cast<char>(byte));
    // The plain bytes that follow in this window are kept in one go; the
    // next block is read only when a byte of it is taken, as ever.
    const char* const at = window_ + position_;
    const char* const end = window_ + filled_;
    const std::size_t run = quoted                 ? plainRun<Plain::Quoted>(at, end)
                            : kind == Kind::Number ? plainRun<Plain::Number>(at, end)
                                                   : plainRun<Plain::Unquoted>(at, end);
    keep(at, run);
    position_ += run;
    byte = take();
  }

  // Step 4: after a space or a closing quote, spaces and one comma or line
  // end still belong to the item; any other byte begins the next one.
  if (ending == Comma) return quoted;
  byte = take();
  while (byte != EndOfData && roleOf(byte) == Space) byte = take();
  if (byte == EndOfData || roleOf(byte) == Comma) return quoted;
  if (roleOf(byte) == Cr)
    takeLineFeed();
  else
    giveBack();
  return quoted;
}

// Step 5: a CR takes one LF directly after it.
void ValueReader::takeLineFeed() {
  const int byte = take();
  if (byte != EndOfData && roleOf(byte) != Lf) giveBack();
}

namespace {

// Takes the digits at `at` into `value`; gives where they end.
const char* takeDigits(const char* at, const char* end, std::uint64_t& value) {
  for (; at != end; ++at) {
    const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
    if (digit >= 10) break;
    value = value * 10 + digit;
  }
  return at;
}

}  // namespace

inline void ValueReader::endPlainItem(const char* stop) {
  position_ = static_cast<std::size_t>(stop + 1 - window_);
  if (*stop != '\r') return;
  // Step 5 in line where the LF is at hand.
  if (position_ < filled_ && window_[position_] == '\n')
    ++position_;
  else
    takeLineFeed();
}

std::optional<float> ValueReader::takePlainNumber() {
  if (endOfData_) return std::nullopt;
  const char* p = window_ + position_;
  const char* const end = window_ + filled_;
  while (p != end && *p == ' ') ++p;
  if (p == end) return std::nullopt;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // The digits' value and the power of ten they stand at, as the number
  // parser takes them, leading zeros counted among the 19 to be safe.
  DecimalDigits digits;
  const char* const whole = p;
  p = takeDigits(p, end, digits.value);
  std::ptrdiff_t count = p - whole;
  if (p != end && *p == '.') {
    const char* const fraction = ++p;
    p = takeDigits(p, end, digits.value);
    digits.exponent = fraction - p;
    count += p - fraction;
  }
  if (p == end || count > DecimalDigitsKept || (*p != ',' && *p != '\r')) return std::nullopt;
  const double magnitude = decimalToDouble(digits);
  const float value = roundToSingle(negative ? -magnitude : magnitude);
  endPlainItem(p);
  return value;
}

bool ValueReader::readOnWhole() {
  if (!inWhole() || endOfData_ || unread_ == 0 || wholeSize_ - filled_ < BlockSize) return false;
  return refill();
}

template <Plain Kind>
const char* ValueReader::plainRunOnward(const char* from) {
  const char* at = from;
  // The next block is read where the run reaches the bytes read, as taking
  // its next byte would; in the source held whole they stay in place.
  do {
    at += plainRun<Kind>(at, window_ + filled_);
  } while (at == window_ + filled_ && static_cast<std::size_t>(at - from) <= ItemLimit &&
           readOnWhole());
  return at;
}

bool ValueReader::takePlainString(ValueText& value) {
  if (endOfData_) return false;
  const char* p = window_ + position_;
  const char* const end = window_ + filled_;
  while (p != end && *p == ' ') ++p;
  if (p == end) return false;
  const char* first = p;
  const char* last;  // past the value's last byte
  const char* stop;  // the byte that ends the item
  if (*p == '"') {
    ++first;
    last = plainRunOnward<Plain::Quoted>(first);
    if (last == window_ + filled_ || *last != '"' ||
        static_cast<std::size_t>(last - first) >= ItemLimit)
      return false;
    stop = last + 1;
  } else {
    // Leading tabs are the string value's own rule; a LF, the item's.
    if (*p == '\t') return false;
    stop = plainRunOnward<Plain::Unquoted>(p);
    if (static_cast<std::size_t>(stop - p) > ItemLimit) return false;
    last = stop;
    while (last != first && last[-1] == ' ') --last;
  }
  if (stop == window_ + filled_ || (*stop != ',' && *stop != '\r')) return false;
  const std::string_view text(first, static_cast<std::size_t>(last - first));
  // Taken before the line feed, which may read the next block over it.
  if (inWhole())
    value = ValueText::inPlace(text);
  else
    value = text;
  endPlainItem(stop);
  return true;
}

ValueText ValueReader::gatherString() {
  // A quoted item's text is its value: it ends where the closing quote is.
  if (gather(Kind::String)) return takeValue(0, keptSize());
  const std::string_view text = kept();
  const std::size_t start = text.find_first_not_of(" \t\n");
  if (start == std::string_view::npos) return {};
  if (text[start] == '"') {
    // A value in quotes after blanks ends at its second quote; the rest of
    // the text is dropped.
    const std::size_t end = text.find('"', start + 1);
    return takeValue(start + 1, (end == std::string_view::npos ? text.size() : end) - start - 1);
  }
  return takeValue(start, text.find_last_not_of(' ') + 1 - start);
}

ValueText ValueReader::takeValue(std::size_t start, std::size_t size) const {
  const std::string_view value = kept().substr(start, size);
  // Bytes of the whole source stay where they are until the reader goes;
  // the item text keeps its room for the next item.
  return inWhole() ? ValueText::inPlace(value) : ValueText(value);
}

float ValueReader::gatherNumber() {
  gather(Kind::Number);
  return roundToSingle(parseNumberText(kept(), ItemWindow));
}

}  // namespace defmorph::valuetext
