// Whole-number tools shared by the number conversions: a 128-bit type for
// exact products of two 64-bit numbers, and the powers of ten that fit 64 bits.
#pragma once

#include <array>
#include <cstdint>

namespace defmorph::valuetext {

__extension__ typedef unsigned __int128 Wide;

// 10^0 .. 10^19.
inline constexpr auto PowersOfTen = [] {
  std::array<std::uint64_t, 20> table{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : table) {
    entry = power;
    power *= 10;
  }
  return table;
}();

}  // namespace defmorph::valuetext
