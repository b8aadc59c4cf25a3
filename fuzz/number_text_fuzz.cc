// NumberText on arbitrary single and double bit patterns (the finite ones).
// The text is read back by a strict reader written here: its digits must be
// the value's exact decimal expansion rounded the text's own way (the first
// 16 digits half up, then 7 or 15 digits half up), and its form must be the
// one those digits call for, character for character.
//
// Input: bytes 0-3 are a single-precision pattern, bytes 0-7 a
// double-precision one (missing bytes are zero); both are tried.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/exact_decimal.h"
#include "valuetext/number_text.h"

namespace defmorph::fuzz {
namespace {

// A decimal magnitude: significant digits without trailing zeros, and the
// power of ten of the first one.
struct Digits {
  std::string digits;
  int exponent = 0;

  friend bool operator==(const Digits&, const Digits&) = default;
};

void dropTrailingZeros(Digits& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// The first `count` digits; raised by one in the last place when `up`.
Digits cut(const Digits& d, std::size_t count, bool up) {
  Digits r{d.digits.substr(0, count), d.exponent};
  if (up) {
    std::size_t i = r.digits.size();
    while (i > 0 && r.digits[i - 1] == '9') r.digits[--i] = '0';
    if (i == 0) {
      r.digits.insert(r.digits.begin(), '1');
      r.digits.pop_back();
      ++r.exponent;
    } else {
      ++r.digits[i - 1];
    }
  }
  dropTrailingZeros(r);
  return r;
}

// The digit string the two roundings give, each half up.
Digits roundedDigits(const testsupport::ExactDecimal& exact, std::size_t precision) {
  const Digits all{exact.digits, exact.exponent};
  const Digits first = all.digits.size() <= 16 ? all : cut(all, 16, all.digits[16] >= '5');
  return first.digits.size() <= precision ? first
                                          : cut(first, precision, first.digits[precision] >= '5');
}

// The text rounded digits are written as.
std::string textOf(bool negative, const Digits& d, valuetext::NumberFormat format) {
  const int n = static_cast<int>(d.digits.size());
  const int last = d.exponent - n + 1;  // power of ten of the last digit
  const int before = last + n;          // digits before the point
  std::string text = negative ? "-" : "";
  if (std::abs(last) > format.digits || before > format.digits) {
    text += d.digits[0];
    if (n > 1) text += "." + d.digits.substr(1);
    text += format.exponentLetter;
    text += d.exponent >= 0 ? '+' : '-';
    const std::string power = std::to_string(std::abs(d.exponent));
    text += (power.size() < 2 ? "0" : "") + power;
  } else if (before <= 0) {
    text += "." + std::string(static_cast<std::size_t>(-before), '0') + d.digits;
  } else if (before < n) {
    text += d.digits.substr(0, static_cast<std::size_t>(before)) + "." +
            d.digits.substr(static_cast<std::size_t>(before));
  } else {
    text += d.digits + std::string(static_cast<std::size_t>(before - n), '0');
  }
  return text;
}

// Reads a number text back: sign, digits with at most one point, and an
// exponent part of the format's letter, a sign and two or three digits.
// False when the text is not of that shape.
bool readBack(std::string_view text, char letter, bool& negative, Digits& d) {
  std::size_t i = 0;
  negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  std::string digits;
  int beforePoint = 0;
  bool point = false;
  for (; i < text.size() && text[i] != letter; ++i) {
    if (text[i] == '.' && !point) {
      point = true;
    } else if (text[i] >= '0' && text[i] <= '9') {
      digits += text[i];
      if (!point) ++beforePoint;
    } else {
      return false;
    }
  }
  if (digits.empty()) return false;
  int power = 0;
  if (i < text.size()) {
    ++i;
    if (i >= text.size() || (text[i] != '+' && text[i] != '-')) return false;
    const bool negativePower = text[i++] == '-';
    const std::size_t powerDigits = text.size() - i;
    if (powerDigits < 2 || powerDigits > 3) return false;
    for (; i < text.size(); ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      power = power * 10 + (text[i] - '0');
    }
    if (negativePower) power = -power;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) {
    d = {};
    return true;
  }
  d.digits = digits.substr(first);
  d.exponent = beforePoint - static_cast<int>(first) - 1 + power;
  dropTrailingZeros(d);
  return true;
}

void check(double value, valuetext::NumberFormat format, const char* kind) {
  if (!std::isfinite(value)) return;
  const valuetext::NumberText text(value, format);
  const std::string got(text.view());
  const std::size_t longest = format.digits == 7 ? 13 : 22;
  FUZZ_CHECK(got.size() <= longest, "%s %a: \"%s\" longer than %zu", kind, value, got.c_str(),
             longest);

  if (value == 0) {
    FUZZ_CHECK(got == "0", "%s %a: \"%s\", expected \"0\"", kind, value, got.c_str());
    return;
  }
  bool negative = false;
  Digits read;
  FUZZ_CHECK(readBack(got, format.exponentLetter, negative, read),
             "%s %a: \"%s\" does not read back", kind, value, got.c_str());
  FUZZ_CHECK(negative == (value < 0), "%s %a: \"%s\" has the wrong sign", kind, value, got.c_str());

  const testsupport::ExactDecimal exact = testsupport::exactDecimal(value);
  const Digits rounded = roundedDigits(exact, static_cast<std::size_t>(format.digits));
  if (read == rounded) {
    const std::string wanted = textOf(negative, rounded, format);
    FUZZ_CHECK(got == wanted, "%s %a: \"%s\", expected \"%s\"", kind, value, got.c_str(),
               wanted.c_str());
    return;
  }
  failCheck("%s %a: \"%s\" reads back as %se%d, expected %se%d", kind, value, got.c_str(),
            read.digits.c_str(), read.exponent, rounded.digits.c_str(), rounded.exponent);
}

}  // namespace
}  // namespace defmorph::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  unsigned char bytes[8] = {};
  std::memcpy(bytes, data, size < 8 ? size : 8);
  float single;
  double wide;
  std::memcpy(&single, bytes, sizeof single);
  std::memcpy(&wide, bytes, sizeof wide);
  defmorph::fuzz::check(static_cast<double>(single), defmorph::valuetext::SingleFormat, "single");
  defmorph::fuzz::check(wide, defmorph::valuetext::DoubleFormat, "double");
  return 0;
}
