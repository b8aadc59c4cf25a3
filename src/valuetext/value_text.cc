#include "valuetext/value_text.h"

#include <cstring>

#include "valuetext/string_space.h"

namespace defmorph::valuetext {

ValueText::ValueText(const ValueText& other) {
  if (!other.own_) {
    data_ = other.data_;
    size_ = other.size_;
  } else {
    adopt(other.view(), {});
  }
}

ValueText& ValueText::operator=(const ValueText& other) {
  if (this != &other) *this = ValueText(other);
  return *this;
}

ValueText& ValueText::operator=(std::string_view bytes) {
  adopt(bytes, {});
  return *this;
}

void ValueText::prepend(std::string_view head) { adopt(head, view()); }

void ValueText::adopt(std::string_view head, std::string_view tail) {
  const std::size_t size = head.size() + tail.size();
  // Laid before the old bytes are given back: either part may be them.
  char* const own = size == 0 ? nullptr : static_cast<char*>(allocateString(size));
  if (!head.empty()) std::memcpy(own, head.data(), head.size());
  if (!tail.empty()) std::memcpy(own + head.size(), tail.data(), tail.size());
  release();
  own_ = own != nullptr;
  data_ = own_ ? own : "";
  size_ = static_cast<std::uint32_t>(size);
}

void ValueText::release() noexcept {
  // When of its own, data_ is the storage allocateString gave.
  if (own_) deallocateString(const_cast<char*>(data_), size_);
  own_ = false;
}

}  // namespace defmorph::valuetext
