#include "valuetext/value_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

// The C library's processor header is for GCC's C++ (it names _Bool).
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__)
#include <immintrin.h>
#include <sys/platform/x86.h>
#define DEFMORPH_WIDE_LANES 1
#endif

#include "failure/run_failure.h"
#include "valuetext/file_name.h"
#include "valuetext/number_parse.h"
#include "valuetext/string_space.h"

namespace defmorph::valuetext {

using host::HostAction;

namespace {

// The bytes with a role in the item rules; every other byte is Ordinary.
enum Role : std::uint8_t { Ordinary, Comma, Space, Cr, Lf, Quote, Tab, Nul, EndMark };

constexpr auto Roles = [] {
  std::array<Role, 256> roles{};
  roles[','] = Comma;
  roles[' '] = Space;
  roles['\r'] = Cr;
  roles['\n'] = Lf;
  roles['"'] = Quote;
  roles['\t'] = Tab;
  roles[0x00] = Nul;
  roles[0x1A] = EndMark;
  return roles;
}();

constexpr Role roleOf(int byte) { return Roles[static_cast<std::uint8_t>(byte)]; }

// Bytes that an item of each kind simply appends: everything but the bytes
// that can end it, the line-end bytes, NUL and the end mark.
enum class Plain : std::uint8_t { Unquoted, Quoted, Number };

template <Plain Kind>
constexpr bool isPlain(unsigned char byte) {
  switch (roleOf(byte)) {
    case Ordinary:
    case Tab:
      return true;
    case Space:
      return Kind != Plain::Number;
    case Quote:
      return Kind != Plain::Quoted;
    case Comma:
    case Cr:
    case Lf:
      return Kind == Plain::Quoted;
    default:
      return false;
  }
}

template <Plain Kind>
constexpr auto PlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int byte = 0; byte < 256; ++byte)
    plain[byte] = isPlain<Kind>(static_cast<unsigned char>(byte));
  return plain;
}();

constexpr std::uint64_t Ones = 0x0101010101010101;

std::uint64_t loadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Sixteen bytes looked at side by side; each test gives 0xFF in the lanes
// where it holds. The compiler turns these into the host's vector
// instructions, or into plain words where it has none.
using Lanes = unsigned char __attribute__((vector_size(16)));

Lanes loadLanes(const char* bytes) {
  Lanes lanes;
  std::memcpy(&lanes, bytes, sizeof lanes);
  return lanes;
}

bool anyLane(Lanes lanes) {
  std::uint64_t low, high;
  std::memcpy(&low, &lanes, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&lanes) + sizeof low, sizeof high);
  return (low | high) != 0;
}

// The lanes whose byte may not be plain. Inside quotes only NUL, the end
// mark and the quote stop a run, so quoted line ends go at full speed.
// Elsewhere a byte below 0x20 (below 0x21 for a number item, which a space
// ends) or a comma stops it. A stop is only a hint: a tab (below 0x20, yet
// plain) gives one too, and the byte loop then looks at each byte itself.
template <Plain Kind>
Lanes stopLanes(Lanes bytes) {
  if constexpr (Kind == Plain::Quoted) {
    return reinterpret_cast<Lanes>((bytes == 0) | (bytes == 0x1A) | (bytes == '"'));
  } else {
    constexpr unsigned char Bound = Kind == Plain::Number ? 0x21 : 0x20;
    return reinterpret_cast<Lanes>((bytes < Bound) | (bytes == ','));
  }
}

// The first lane that holds, in one with any.
std::size_t firstLane(Lanes lanes) {
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  std::uint64_t low, high;
  std::memcpy(&low, &lanes, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&lanes) + sizeof low, sizeof high);
  const auto within = [](std::uint64_t word) {
    return static_cast<std::size_t>(std::endian::native == std::endian::little
                                        ? std::countr_zero(word)
                                        : std::countl_zero(word)) /
           8;
  };
  return low != 0 ? within(low) : 8 + within(high);
}

#if defined(DEFMORPH_WIDE_LANES)
// Where the processor has them, lanes of thirty-two bytes take a long run
// sixty-four bytes a step, as far as the first group that may stop it.
const bool WideLanes = CPU_FEATURE_ACTIVE(AVX2);

template <Plain Kind>
__attribute__((target("avx2"))) __m256i wideStops(const char* at) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  if constexpr (Kind == Plain::Quoted) {
    return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()),
                                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(0x1A))),
                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"')));
  } else {
    // Below the bound: the byte is its minimum with the bound less one.
    constexpr char Highest = Kind == Plain::Number ? 0x20 : 0x1F;
    return _mm256_or_si256(
        _mm256_cmpeq_epi8(_mm256_min_epu8(bytes, _mm256_set1_epi8(Highest)), bytes),
        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(',')));
  }
}

template <Plain Kind>
__attribute__((target("avx2"))) const char* wideRun(const char* p, const char* end) {
  while (end - p >= 64) {
    const __m256i stops = _mm256_or_si256(wideStops<Kind>(p), wideStops<Kind>(p + 32));
    if (!_mm256_testz_si256(stops, stops)) break;
    p += 64;
  }
  return p;
}
#endif

// The length of the run of plain bytes at the start of [at, end): thirty-two
// bytes at a time, then sixteen, going straight to the first lane that may
// stop it; the last few bytes one at a time.
template <Plain Kind>
std::size_t plainRun(const char* at, const char* end) {
  const char* p = at;
  while (end - p >= 32 &&
         !anyLane(stopLanes<Kind>(loadLanes(p)) | stopLanes<Kind>(loadLanes(p + 16)))) {
    p += 32;
#if defined(DEFMORPH_WIDE_LANES)
    // Most runs are short and end here; a run past its first 64 bytes is
    // likely long, and goes on in the wide lanes.
    if (p - at == 64 && WideLanes) p = wideRun<Kind>(p, end);
#endif
  }
  while (end - p >= 16) {
    const Lanes stops = stopLanes<Kind>(loadLanes(p));
    if (!anyLane(stops)) {
      p += 16;
      continue;
    }
    p += firstLane(stops);
    if (!PlainBytes<Kind>[static_cast<unsigned char>(*p)]) return static_cast<std::size_t>(p - at);
    ++p;
  }
  while (p != end && PlainBytes<Kind>[static_cast<unsigned char>(*p)]) ++p;
  return static_cast<std::size_t>(p - at);
}

// The length of the run of `Byte` at the start of [at, end), sixteen bytes
// at a time: the bytes an item drops wholesale, NULs and lone LFs.
template <unsigned char Byte>
std::size_t runOf(const char* at, const char* end) {
  constexpr std::uint64_t Pattern = Ones * Byte;
  const char* p = at;
  while (end - p >= 16 && ((loadWord(p) ^ Pattern) | (loadWord(p + 8) ^ Pattern)) == 0) p += 16;
  if (end - p >= 8 && loadWord(p) == Pattern) p += 8;
  while (p != end && static_cast<unsigned char>(*p) == Byte) ++p;
  return static_cast<std::size_t>(p - at);
}

static_assert(ValueReader::BlockSize <= SourceReadRoom);

}  // namespace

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
  window_ = block_;
  position_ = filled_ = 0;
  // Only a hint for where values are kept: unknown, it is no failure.
  const long long length = files_.fileLength(fd);
  sourceLength_ = length > 0 ? static_cast<std::size_t>(length) : 0;
}

void ValueReader::close() {
  if (fd_ < 0) return;
  // A descriptor opened for reading holds nothing that could be lost.
  files_.close(fd_);
  fd_ = -1;
}

void ValueReader::startWhole() {
  wholeTried_ = true;
  if (sourceLength_ == 0 || sourceLength_ > WholeLimit) return;
  // Room for a block past the end said, where the end of data is read.
  const std::size_t size = sourceLength_ + BlockSize;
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
  window_ = block_;
  position_ = filled_ = 0;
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
  if (!inWhole()) position_ = filled_ = 0;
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

ValueText ValueReader::readString() {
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

float ValueReader::readNumber() {
  gather(Kind::Number);
  return roundToSingle(parseNumberText(kept(), ItemWindow));
}

}  // namespace defmorph::valuetext
