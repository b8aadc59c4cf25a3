// Memory the host maps for the string space: one region of fresh memory in
// one piece, which the host may back with large pages.
#pragma once

#include <cstddef>
#include <span>

namespace defmorph::host {

class StringMemory {
 public:
  virtual ~StringMemory() = default;
  // At least `size` bytes of fresh memory in one piece, or an empty span
  // when the host has none to give.
  virtual std::span<char> map(std::size_t size) = 0;
  // Gives back what map() gave.
  virtual void unmap(std::span<char> region) = 0;
};

}  // namespace defmorph::host
