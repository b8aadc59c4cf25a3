#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"

namespace defmorph::platform {
namespace {

TEST(Win32StringMemory, RegionIsFreshAndWhollyUsable) {
  host::StringMemory& memory = stringMemory();
  const std::size_t asked = 5'000'000;
  const std::span<char> region = memory.map(asked);
  ASSERT_FALSE(region.empty());
  EXPECT_GE(region.size(), asked);
  EXPECT_EQ(region[0], 0);
  std::memset(region.data(), 'r', region.size());
  EXPECT_EQ(region.back(), 'r');
  memory.unmap(region);
}

TEST(Win32StringMemory, RegionBeyondTheAddressSpaceIsRefused) {
  EXPECT_TRUE(stringMemory().map(std::size_t{1} << 62).empty());
}

}  // namespace
}  // namespace defmorph::platform
