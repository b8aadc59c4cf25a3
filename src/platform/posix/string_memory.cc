#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/system_calls.h"

namespace defmorph::platform {
namespace {

// The size of a large page of x86-64 and arm64 Linux: a region aligned to
// it and advised so can be backed by such pages, one fault for each.
constexpr std::size_t LargePage = std::size_t{2} << 20;

class PosixStringMemory final : public host::StringMemory {
 public:
  std::span<char> map(std::size_t size) override {
    const std::size_t length = (size + LargePage - 1) / LargePage * LargePage;
    // Mapped one large page longer, to cut an aligned region out of it.
    void* const mapped = systemCalls.mmap(nullptr, length + LargePage, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return {};
    char* const start = static_cast<char*>(mapped);
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    char* const aligned = start + ((LargePage - address % LargePage) % LargePage);
    if (aligned != start) systemCalls.munmap(start, static_cast<std::size_t>(aligned - start));
    char* const tail = aligned + length;
    if (const std::size_t rest = static_cast<std::size_t>(start + length + LargePage - tail);
        rest > 0)
      systemCalls.munmap(tail, rest);
    // Only advice: refused, the region still works with small pages.
    systemCalls.madvise(aligned, length, MADV_HUGEPAGE);
    return {aligned, length};
  }

  void unmap(std::span<char> region) override { systemCalls.munmap(region.data(), region.size()); }
};

}  // namespace

host::StringMemory& stringMemory() {
  static PosixStringMemory memory;
  return memory;
}

}  // namespace defmorph::platform
