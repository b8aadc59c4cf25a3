#include <windows.h>

#include "platform/platform.h"

namespace defmorph::platform {
namespace {

// Committed at once: the region is for values that are about to be laid
// in it, and Windows counts committed memory against the commit limit
// before any of it is touched, so a region too large fails here.
class Win32StringMemory final : public host::StringMemory {
 public:
  std::span<char> map(std::size_t size) override {
    void* const region = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (region == nullptr) return {};
    return {static_cast<char*>(region), size};
  }

  void unmap(std::span<char> region) override { VirtualFree(region.data(), 0, MEM_RELEASE); }
};

}  // namespace

host::StringMemory& stringMemory() {
  static Win32StringMemory memory;
  return memory;
}

}  // namespace defmorph::platform
