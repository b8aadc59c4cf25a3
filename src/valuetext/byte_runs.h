// The byte rules of value text as tables, and the scans the reader makes
// over many bytes at once: where a run of bytes an item simply keeps ends,
// and where a run of bytes it drops wholesale ends. Every scan looks at
// [at, end) only and gives the run's length from `at`.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The C library's processor header is for GCC's C++ (it names _Bool).
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__)
#include <immintrin.h>
#include <sys/platform/x86.h>
#define DEFMORPH_WIDE_LANES 1
#endif

namespace defmorph::valuetext {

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

inline std::uint64_t loadWord(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Sixteen bytes looked at side by side; each test gives 0xFF in the lanes
// where it holds. The compiler turns these into the host's vector
// instructions, or into plain words where it has none.
using Lanes = unsigned char __attribute__((vector_size(16)));

inline Lanes loadLanes(const char* bytes) {
  Lanes lanes;
  std::memcpy(&lanes, bytes, sizeof lanes);
  return lanes;
}

inline bool anyLane(Lanes lanes) {
  std::uint64_t low, high;
  std::memcpy(&low, &lanes, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&lanes) + sizeof low, sizeof high);
  return (low | high) != 0;
}

// The lanes whose byte may not be plain. Inside quotes only NUL, the end
// mark and the quote stop a run, so quoted line ends go at full speed.
// Elsewhere a byte below 0x20 (below 0x21 for a number item, which a space
// ends) or a comma stops it. A stop is only a hint: a tab (below 0x20, yet
// plain) gives one too, and the scan then looks at that byte itself.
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
inline std::size_t firstLane(Lanes lanes) {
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
inline const bool WideLanes = CPU_FEATURE_ACTIVE(AVX2);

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
std::size_t longPlainRun(const char* at, const char* end) {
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

// The same. Most runs are short: where the first sixteen bytes hold the
// byte that stops the run, it is found in line; a run that goes on past
// them, or that a tab interrupts, or a window that ends within them, takes
// the scan above from the start.
template <Plain Kind>
inline std::size_t plainRun(const char* at, const char* end) {
  if (end - at >= 16) {
    const Lanes stops = stopLanes<Kind>(loadLanes(at));
    if (anyLane(stops)) {
      const std::size_t first = firstLane(stops);
      if (!PlainBytes<Kind>[static_cast<unsigned char>(at[first])]) return first;
    }
  }
  return longPlainRun<Kind>(at, end);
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

}  // namespace defmorph::valuetext
