// A string value as read from a source or changed by a derivation: either
// bytes that lie where the source was read and stay there for the whole
// run, seen in place, or bytes of its own, laid where string values live
// (see string_space.h).
//
//   ValueText read = ValueText::inPlace(bytesRead);  // no copy
//   ValueText name = std::string_view("C:");         // a copy of its own
//   read.prepend(name);                              // now of its own too
//
// Copying one that is in place copies the view; copying one of its own
// copies the bytes. When storage runs out, std::bad_alloc is thrown, which
// the run reports as "Out of string space".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace defmorph::valuetext {

class ValueText {
 public:
  ValueText() = default;
  // A copy of `bytes`, of its own.
  ValueText(std::string_view bytes) { adopt(bytes, {}); }
  // `bytes` as they are, where they are: they must outlast the value.
  static ValueText inPlace(std::string_view bytes) {
    ValueText text;
    if (!bytes.empty()) text.data_ = bytes.data();
    text.size_ = static_cast<std::uint32_t>(bytes.size());
    return text;
  }

  ValueText(const ValueText& other);
  // Moves only hand the view and the storage over: in line, as every
  // value read passes through two of them.
  ValueText(ValueText&& other) noexcept
      : data_(std::exchange(other.data_, "")),
        size_(std::exchange(other.size_, 0)),
        own_(std::exchange(other.own_, false)) {}
  ValueText& operator=(const ValueText& other);
  ValueText& operator=(ValueText&& other) noexcept {
    if (this != &other) {
      if (own_) release();
      data_ = std::exchange(other.data_, "");
      size_ = std::exchange(other.size_, 0);
      own_ = std::exchange(other.own_, false);
    }
    return *this;
  }
  ValueText& operator=(std::string_view bytes);
  ~ValueText() {
    if (own_) release();
  }

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool ownsBytes() const { return own_; }

  // Puts `head` before the bytes; the whole is then of its own.
  void prepend(std::string_view head);
  // Copies bytes seen in place, so that the value no longer depends on
  // where they lie.
  void ownBytes() {
    if (!own_ && size_ > 0) adopt(view(), {});
  }

  friend bool operator==(const ValueText& a, const ValueText& b) { return a.view() == b.view(); }
  friend bool operator==(const ValueText& a, std::string_view b) { return a.view() == b; }

 private:
  // Lays `head` and `tail` one after the other in storage of its own.
  void adopt(std::string_view head, std::string_view tail);
  void release() noexcept;

  // Never null, so that the bytes can always be copied from. Sixteen bytes
  // in all: a source's values fill a page fewer than with a full size.
  const char* data_ = "";
  std::uint32_t size_ = 0;  // a value is a few items long at most
  bool own_ = false;        // data_ is storage of its own
};

}  // namespace defmorph::valuetext
