#include <sys/mman.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace defmorph::platform {
namespace {

constexpr std::size_t LargePage = std::size_t{2} << 20;

bool mapped(const char* at, std::size_t size) {
  std::vector<unsigned char> pages((size + 4095) / 4096);
  return ::mincore(const_cast<char*>(at), size, pages.data()) == 0;
}

TEST(StringMemory, RegionIsAlignedToLargePagesAndGivenBackWhole) {
  host::StringMemory& memory = stringMemory();
  const std::size_t asked = 5'000'000;
  const std::span<char> region = memory.map(asked);
  ASSERT_FALSE(region.empty());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region.data()) % LargePage, 0u);
  EXPECT_GE(region.size(), asked);
  EXPECT_EQ(region.size() % LargePage, 0u);
  // Fresh, and every byte of it usable.
  EXPECT_EQ(region[0], 0);
  std::memset(region.data(), 'r', region.size());
  EXPECT_EQ(region.back(), 'r');

  memory.unmap(region);
  EXPECT_FALSE(mapped(region.data(), region.size()));
  EXPECT_EQ(errno, ENOMEM);
}

TEST(StringMemory, RegionBeyondTheAddressSpaceIsRefused) {
  EXPECT_TRUE(stringMemory().map(std::size_t{1} << 62).empty());
}

}  // namespace
}  // namespace defmorph::platform
