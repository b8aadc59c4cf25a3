// Value to number text: the compact decimal form of numbers in the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace defmorph::valuetext {

// How a kind of number is written: its significant digits and exponent letter.
struct NumberFormat {
  int digits;
  char exponentLetter;
};

inline constexpr NumberFormat SingleFormat{7, 'E'};
inline constexpr NumberFormat DoubleFormat{15, 'D'};

// The text of a finite value, built in place without allocation.
// Single precision:  0 -> "0"   -0.5f -> "-.5"   1234567.5f -> "1234568"
//   1e7f -> "1E+07"   0.01234567f -> "1.234567E-02"   1e-8f -> "1E-08"
// Double precision:  0.1 -> ".1"   1e15 -> "1D+15"   1e100 -> "1D+100"
// A single-precision value is passed widened to double, which is exact.
//
// The digits are the exact value's first 16, rounded half up, then rounded
// half up again to the format's digits (1 to 15); rounding twice is how the
// target files have always been written. Fixed form while every digit lies
// within that many places of the point, else the exponent form with at
// least two exponent digits. At most 13 characters for single precision,
// 22 for double.
class NumberText {
 public:
  // The most bytes a text takes, for either format.
  static constexpr std::size_t MaxSize = 24;

  NumberText(double value, NumberFormat format)
      : size_(static_cast<std::uint8_t>(write(bytes_, value, format) - bytes_)) {}

  std::string_view view() const { return {bytes_, size_}; }

  // The same text written at `out`, which has room for MaxSize bytes;
  // gives where it ends.
  static char* write(char* out, double value, NumberFormat format);

 private:
  char bytes_[MaxSize];
  std::uint8_t size_ = 0;
};

}  // namespace defmorph::valuetext
