#include "valuetext/string_space.h"

#include <new>

namespace defmorph::valuetext {
namespace {

// The region in use, laid from `next` on; all null without one. Each
// thread has its own, so that conversions side by side share no memory.
thread_local char* first = nullptr;
thread_local char* next = nullptr;
thread_local char* end = nullptr;

constexpr std::size_t Alignment = 16;

bool inRegion(const void* bytes) {
  const char* at = static_cast<const char*>(bytes);
  return first != nullptr && at >= first && at < end;
}

// `size` bytes laid next in the region, or null when it has no room.
void* fromRegion(std::size_t size) {
  const std::size_t taken = (size + Alignment - 1) / Alignment * Alignment;
  if (first == nullptr || taken > static_cast<std::size_t>(end - next)) return nullptr;
  char* const bytes = next;
  next += taken;
  return bytes;
}

}  // namespace

StringRegion::StringRegion(host::StringMemory& memory, std::size_t sourceSize) : memory_(memory) {
  if (sourceSize < LargeSourceSize || first != nullptr) return;
  // The source read whole comes first, with a block's room past its end.
  // Every byte of a value of its own comes from its own byte of the source
  // (where the source is not held whole); beyond that, each value rounds up
  // to the alignment, the derivations can lengthen two values by a value
  // each, and the spare follows.
  const std::size_t size = sourceSize + SourceReadRoom + sourceSize / LongValueSize * Alignment +
                           4 * 32768 + RegionSpare;
  region_ = memory_.map(size);
  if (region_.empty()) return;
  first = next = region_.data();
  end = first + region_.size();
}

StringRegion::~StringRegion() {
  if (region_.empty()) return;
  first = next = end = nullptr;
  memory_.unmap(region_);
}

void* allocateString(std::size_t size) {
  if (size >= LongValueSize)
    if (void* const bytes = fromRegion(size)) return bytes;
  return ::operator new(size);
}

void* allocateBuffer(std::size_t size) noexcept {
  if (void* const bytes = fromRegion(size)) return bytes;
  return ::operator new(size, std::nothrow);
}

void* allocateSpareBuffer(std::size_t size) noexcept { return fromRegion(size); }

void deallocateString(void* bytes, std::size_t) noexcept {
  // The region is given back whole, when the run is over.
  if (inRegion(bytes)) return;
  ::operator delete(bytes);
}

}  // namespace defmorph::valuetext
