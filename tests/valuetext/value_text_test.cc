#include "valuetext/value_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace defmorph::valuetext {
namespace {

// A value in place is a view wherever it goes; one of its own takes its
// bytes along or copies them, and never shares them with another.
TEST(ValueText, InPlaceOrOfItsOwn) {
  std::string source = "read bytes";
  const ValueText inPlace = ValueText::inPlace(source);
  const ValueText copied = inPlace;
  EXPECT_EQ(copied.view().data(), source.data());
  EXPECT_FALSE(copied.ownsBytes());

  ValueText own = std::string_view(source);
  EXPECT_TRUE(own.ownsBytes());
  EXPECT_NE(own.view().data(), source.data());
  const ValueText twin = own;
  EXPECT_NE(twin.view().data(), own.view().data());
  const char* const bytes = own.view().data();
  const ValueText moved = std::move(own);
  EXPECT_EQ(moved.view().data(), bytes);
  EXPECT_TRUE(own.empty());

  source.assign("changed!!!");
  EXPECT_EQ(copied, "changed!!!");
  EXPECT_EQ(twin, "read bytes");
  EXPECT_EQ(moved, twin);
}

TEST(ValueText, ChangesOfItsOwn) {
  const std::string source = "DATA";
  ValueText text = ValueText::inPlace(source);
  text.prepend("C:");
  EXPECT_EQ(text, "C:DATA");
  EXPECT_TRUE(text.ownsBytes());
  // Either part may be the value's own bytes.
  text.prepend(text.view());
  EXPECT_EQ(text, "C:DATAC:DATA");
  text = text.view().substr(2, 4);
  EXPECT_EQ(text, "DATA");

  ValueText kept = ValueText::inPlace(source);
  kept.ownBytes();
  EXPECT_TRUE(kept.ownsBytes());
  EXPECT_EQ(kept, source);
  ValueText empty;
  empty.ownBytes();
  EXPECT_NE(empty.view().data(), nullptr);
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace defmorph::valuetext
