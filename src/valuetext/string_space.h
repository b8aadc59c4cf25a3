// Where string values live. A large source is read whole into one region
// of fresh memory that the host maps in one piece, sized from the source's
// length, so that it can back the region with large pages: a few dozen
// first-touch faults instead of thousands. Values seen there in place take
// nothing more; long values of their own are laid after it, one after
// another. Short values, and long ones when there is no region or it is
// full, come from the heap. When neither has room, allocating throws
// std::bad_alloc, which the run reports as "Out of string space".
//
//   StringRegion region(host, 7'000'000);  // a source of 7 MB
//   allocateString(4096);                  // laid in the region
//   allocateString(2);                     // on the heap
#pragma once

#include <cstddef>
#include <span>

#include "host/string_memory.h"

namespace defmorph::valuetext {

// Allocations from this size on are long values. Shorter ones share their
// pages on the heap; from a quarter page on, the heap's first touch of the
// pages they fill costs more than their share of a large page does.
inline constexpr std::size_t LongValueSize = 1024;
// Sources from this length on get a region. Below it a large page, cleared
// whole on its first touch, costs more than the small pages' faults.
inline constexpr std::size_t LargeSourceSize = std::size_t{256} << 10;
// Past a source read whole, a region keeps this much, where its end of data
// is read (the reader's block) and where the writer's first room goes once
// the source is closed.
inline constexpr std::size_t SourceReadRoom = std::size_t{18} << 10;
// Beyond the values, a region keeps this much for the run's other long
// buffers (the writer's room), which would otherwise fault small pages of
// their own while the region's large pages are cleared anyway.
inline constexpr std::size_t RegionSpare = std::size_t{320} << 10;

// While it lives, a source of `sourceSize` bytes read whole and long values
// of their own are laid in a region, if the source is large and the host
// gives the memory. What is laid in it must be gone before it is. One at a
// time on each thread; threads have regions of their own.
class StringRegion {
 public:
  StringRegion(host::StringMemory& memory, std::size_t sourceSize);
  ~StringRegion();
  StringRegion(const StringRegion&) = delete;
  StringRegion& operator=(const StringRegion&) = delete;

 private:
  host::StringMemory& memory_;
  std::span<char> region_;
};

// Storage for a value's bytes of its own, given back with deallocateString.
void* allocateString(std::size_t size);
void deallocateString(void* bytes, std::size_t size) noexcept;
// Storage for a long buffer of the run, not a value: in the region's rest
// where it has room, else from the heap; null without memory. Given back
// with deallocateString.
void* allocateBuffer(std::size_t size) noexcept;
// The same in the region's rest only: null without a region or its room.
void* allocateSpareBuffer(std::size_t size) noexcept;

}  // namespace defmorph::valuetext
