#include "valuetext/string_space.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "valuetext/value_text.h"

namespace defmorph::valuetext {
namespace {

// Hands out a region of heap memory, as large as asked (or none), and
// records what is asked and given back.
class FakeMemory final : public host::StringMemory {
 public:
  explicit FakeMemory(bool gives = true) : gives_(gives) {}
  std::span<char> map(std::size_t size) override {
    asked.push_back(size);
    if (!gives_) return {};
    bytes.assign(size, '\0');
    return {bytes.data(), bytes.size()};
  }
  void unmap(std::span<char> region) override { givenBack.push_back(region.data()); }

  bool holds(const void* storage) const {
    const char* const at = static_cast<const char*>(storage);
    return at >= bytes.data() && at < bytes.data() + bytes.size();
  }
  bool holds(const ValueText& value) const { return holds(value.view().data()); }

  std::vector<std::size_t> asked;
  std::vector<const char*> givenBack;
  std::vector<char> bytes;

 private:
  bool gives_;
};

TEST(StringSpace, SmallSourceAsksForNoRegion) {
  FakeMemory memory;
  {
    const StringRegion region(memory, LargeSourceSize - 1);
    const ValueText value(std::string(32766, 'x'));
    EXPECT_EQ(value.view(), std::string(32766, 'x'));
    EXPECT_EQ(allocateSpareBuffer(100), nullptr);
  }
  EXPECT_TRUE(memory.asked.empty());
  EXPECT_TRUE(memory.givenBack.empty());
}

TEST(StringSpace, LongValuesOfALargeSourceLieInItsRegion) {
  FakeMemory memory;
  const std::size_t source = 3 * LargeSourceSize;
  {
    const StringRegion region(memory, source);
    ASSERT_EQ(memory.asked.size(), 1u);
    EXPECT_GE(memory.asked[0], source);

    std::vector<ValueText> values;
    for (std::size_t size : {LongValueSize - 1, LongValueSize, std::size_t{32766}, std::size_t{5}})
      values.emplace_back(std::string(size, static_cast<char>('a' + values.size())));
    EXPECT_FALSE(memory.holds(values[0]));
    EXPECT_FALSE(memory.holds(values[3]));
    for (int i = 1; i < 3; ++i) EXPECT_TRUE(memory.holds(values[i])) << i;
    EXPECT_LE(values[1].view().data() + values[1].size(), values[2].view().data());
    for (std::size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(values[i].view().find_first_not_of(static_cast<char>('a' + i)),
                std::string_view::npos)
          << i;

    // Values move between variables without leaving the region, and grow out of it.
    ValueText moved = std::move(values[2]);
    EXPECT_TRUE(memory.holds(moved));
    values[1].prepend("C:");
    EXPECT_EQ(values[1].view().substr(0, 3), "C:b");

    // A buffer of the run, of any size, takes the region's rest too.
    void* const buffer = allocateBuffer(100);
    EXPECT_TRUE(memory.holds(buffer));
    EXPECT_GE(static_cast<const char*>(buffer), moved.view().data() + moved.size());
    void* const spare = allocateSpareBuffer(100);
    EXPECT_TRUE(memory.holds(spare));
    EXPECT_GT(spare, buffer);
    deallocateString(spare, 100);
    deallocateString(buffer, 100);
  }
  EXPECT_EQ(memory.givenBack, std::vector<const char*>{memory.bytes.data()});
}

TEST(StringSpace, FullOrRefusedRegionLeavesValuesToTheHeap) {
  for (const bool gives : {true, false}) {
    SCOPED_TRACE(gives ? "full region" : "refused region");
    FakeMemory memory(gives);
    const StringRegion region(memory, LargeSourceSize);
    std::vector<ValueText> values;
    for (std::size_t total = 0; total < 3 * LargeSourceSize; total += 32766)
      values.emplace_back(std::string(32766, 'v'));
    EXPECT_EQ(memory.holds(values.front()), gives);
    EXPECT_FALSE(memory.holds(values.back()));
    for (const ValueText& value : values) EXPECT_EQ(value.size(), 32766u);
    void* const buffer = allocateBuffer(32767);
    ASSERT_NE(buffer, nullptr);
    EXPECT_FALSE(memory.holds(buffer));
    EXPECT_EQ(allocateSpareBuffer(32767), nullptr);
    deallocateString(buffer, 32767);
  }
}

}  // namespace
}  // namespace defmorph::valuetext
