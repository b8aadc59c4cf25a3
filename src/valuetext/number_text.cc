#include "valuetext/number_text.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace defmorph::valuetext {
namespace {

// The digits kept before the format's own rounding. Taking these first and
// rounding them again to the format's precision is how the target has always
// been written, so a value is rounded twice on purpose.
constexpr int LeadingDigits = 16;

constexpr double Pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Writes the decimal digits of `value` (no sign, no leading zeros) at `out`.
char* writeInteger(char* out, std::uint64_t value) {
  char reversed[20];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = reversed[--count];
  return out;
}

char* fill(char* out, char c, int count) {
  std::memset(out, c, static_cast<std::size_t>(count));
  return out + count;
}

char* copy(char* out, const char* from, int count) {
  std::memcpy(out, from, static_cast<std::size_t>(count));
  return out + count;
}

// Leading digits of a positive finite magnitude: digits[0..LeadingDigits) and
// the power of ten of digits[0]. std::to_chars in scientific form works from
// the exact binary value, so this is the exact expansion rounded once to
// nearest; only an exact tie at the 17th digit may go to even instead of up.
int leadingDigits(double magnitude, char (&digits)[LeadingDigits]) {
  // "d.ddddddddddddddde+dd", three exponent digits at most.
  char scientific[LeadingDigits + 8];
  const char* end = std::to_chars(scientific, scientific + sizeof scientific,
                                  magnitude, std::chars_format::scientific,
                                  LeadingDigits - 1)
                        .ptr;
  digits[0] = scientific[0];
  std::memcpy(digits + 1, scientific + 2, LeadingDigits - 1);
  const char sign = scientific[LeadingDigits + 2];  // after "d.ddd...e"
  int exponent = 0;
  for (const char* p = scientific + LeadingDigits + 3; p != end; ++p) {
    exponent = exponent * 10 + (*p - '0');
  }
  return sign == '-' ? -exponent : exponent;
}

}  // namespace

NumberText::NumberText(double value, NumberFormat format) {
  assert(std::isfinite(value));
  assert(format.digits >= 1 && format.digits < LeadingDigits);
  char* out = bytes_;
  if (value == 0) {  // also negative zero
    *out = '0';
    size_ = 1;
    return;
  }
  if (value < 0) {
    *out++ = '-';
    value = -value;
  }
  const int precision = format.digits;

  // Whole numbers that fit the precision are their own digits; they are the
  // common case and need no decimal expansion.
  if (value < Pow10[precision]) {
    const auto whole = static_cast<std::uint64_t>(value);
    if (static_cast<double>(whole) == value) {
      size_ = static_cast<std::uint8_t>(writeInteger(out, whole) - bytes_);
      return;
    }
  }

  char digits[LeadingDigits];
  int first = leadingDigits(value, digits);  // power of ten of digits[0]

  // Round to the precision, half away from zero; nines carry into one more
  // decade. `count` ends as the number of digits up to the last nonzero one.
  int count = precision;
  if (digits[precision] >= '5') {
    while (count > 0 && digits[count - 1] == '9') --count;
    if (count == 0) {
      digits[0] = '1';
      count = 1;
      ++first;
    } else {
      ++digits[count - 1];
    }
  } else {
    while (digits[count - 1] == '0') --count;  // digits[0] is never 0
  }

  // Fixed form while all digits lie within `precision` places either side
  // of the point; `last` is the power of ten of the last digit.
  const int last = first - count + 1;
  if (first < precision && last >= -precision) {
    const int before = first + 1;  // digits before the point
    if (before <= 0) {
      *out++ = '.';
      out = fill(out, '0', -before);
      out = copy(out, digits, count);
    } else if (before < count) {
      out = copy(out, digits, before);
      *out++ = '.';
      out = copy(out, digits + before, count - before);
    } else {
      out = copy(out, digits, count);
      out = fill(out, '0', before - count);
    }
  } else {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = copy(out, digits + 1, count - 1);
    }
    *out++ = format.exponentLetter;
    *out++ = first < 0 ? '-' : '+';
    const int magnitude = first < 0 ? -first : first;
    if (magnitude < 10) *out++ = '0';
    out = writeInteger(out, static_cast<std::uint64_t>(magnitude));
  }
  size_ = static_cast<std::uint8_t>(out - bytes_);
}

}  // namespace defmorph::valuetext
