// parseNumberText over arbitrary bytes, with both windows, against a slow
// reference written here: the decimal form is scanned by a plain loop over
// the bytes that count and converted with big-integer arithmetic, the radix
// form is evaluated by its rules whenever its digits fit 32 bits. Whatever
// the text, the parse must end in a value or in Overflow or Type mismatch.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "failure/run_failure.h"
#include "fuzz_check.h"
#include "valuetext/number_parse.h"

namespace defmorph::fuzz {
namespace {

using failure::Failure;

// ---- A whole number of any size: 32-bit limbs, least significant first,
// no zero limb at the top.
using Big = std::vector<std::uint32_t>;

void trim(Big& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

Big fromU64(std::uint64_t v) {
  Big a;
  for (; v != 0; v >>= 32) a.push_back(static_cast<std::uint32_t>(v));
  return a;
}

void multiplySmall(Big& a, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : a) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) a.push_back(static_cast<std::uint32_t>(carry));
}

Big shiftedLeft(const Big& a, int bits) {
  if (a.empty()) return a;
  Big r(static_cast<std::size_t>(bits / 32), 0);
  const int shift = bits % 32;
  std::uint32_t carry = 0;
  for (const std::uint32_t limb : a) {
    r.push_back(shift == 0 ? limb : (limb << shift) | carry);
    carry = shift == 0 ? 0 : limb >> (32 - shift);
  }
  if (carry != 0) r.push_back(carry);
  return r;
}

int compare(const Big& a, const Big& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// a -= b, with a >= b.
void subtract(Big& a, const Big& b) {
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t d = std::int64_t{a[i]} - borrow - (i < b.size() ? std::int64_t{b[i]} : 0);
    borrow = d < 0 ? 1 : 0;
    if (d < 0) d += std::int64_t{1} << 32;
    a[i] = static_cast<std::uint32_t>(d);
  }
  trim(a);
}

int bitLength(const Big& a) {
  if (a.empty()) return 0;
  int bits = 32 * static_cast<int>(a.size() - 1);
  for (std::uint32_t top = a.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

Big powerOfTen(int count) {
  Big a = fromU64(1);
  for (int i = 0; i < count; ++i) multiplySmall(a, 10);
  return a;
}

// ---- Exact conversion.

struct Rounded {
  bool overflow = false;
  double magnitude = 0;
};

// digits x 10^scale, rounded to nearest double, ties to even.
Rounded roundExactly(std::uint64_t digits, long scale) {
  if (digits == 0) return {};
  // 10^400 is beyond every double; below 10^-381 everything rounds to zero.
  if (scale > 400) return {true, 0};
  if (scale < -400) return {};
  Big p = fromU64(digits);
  Big q = fromU64(1);
  for (long i = 0; i < scale; ++i) multiplySmall(p, 10);
  if (scale < 0) q = powerOfTen(static_cast<int>(-scale));

  // Find k with 2^52 <= p / (q 2^k) < 2^53, no lower than the subnormal step.
  int k = bitLength(p) - bitLength(q) - 53;
  Big n, m;
  for (;;) {
    n = k < 0 ? shiftedLeft(p, -k) : p;
    m = k > 0 ? shiftedLeft(q, k) : q;
    if (compare(n, shiftedLeft(m, 53)) >= 0) {
      ++k;
    } else if (compare(n, shiftedLeft(m, 52)) < 0 && k > -1074) {
      --k;
    } else {
      break;
    }
  }
  if (k < -1074) {
    k = -1074;
    n = shiftedLeft(p, 1074);
    m = q;
  }
  std::uint64_t quotient = 0;
  for (int bit = 53; bit >= 0; --bit) {
    const Big part = shiftedLeft(m, bit);
    if (compare(n, part) >= 0) {
      subtract(n, part);
      quotient |= std::uint64_t{1} << bit;
    }
  }
  const int half = compare(shiftedLeft(n, 1), m);
  if (half > 0 || (half == 0 && (quotient & 1) != 0)) ++quotient;
  if (quotient == (std::uint64_t{1} << 53)) {
    quotient >>= 1;
    ++k;
  }
  if (k > 971) return {true, 0};
  return {false, std::ldexp(static_cast<double>(quotient), k)};
}

// ---- The expected outcome.

struct Outcome {
  enum Kind { Value, Raised, Unchecked } kind = Value;
  double value = 0;
  Failure failure = Failure::Overflow;
  // With Unchecked: a value, if one comes, must be a zero.
  bool zeroIfValue = false;
};

Outcome value(double v) { return {Outcome::Value, v}; }
Outcome raised(Failure f) { return {Outcome::Raised, 0, f}; }

bool isBlankBeforeNumber(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isIgnoredInDecimal(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isExponentLetter(unsigned char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// Whole number in [low, high], for digits x 10^scale with scale >= 0.
bool wholeWithin(std::uint64_t digits, int digitCount, long scale, bool negative, __int128 low,
                 __int128 high) {
  if (digits == 0) return true;
  if (digitCount + scale > 19) return false;
  __int128 v = digits;
  for (long i = 0; i < scale; ++i) v *= 10;
  if (negative) v = -v;
  return v >= low && v <= high;
}

Outcome expectDecimal(std::string_view window) {
  std::string bytes;
  for (const char c : window)
    if (!isIgnoredInDecimal(static_cast<unsigned char>(c))) bytes += c;

  std::size_t i = 0;
  const auto at = [&](std::size_t j) -> int {
    return j < bytes.size() ? static_cast<unsigned char>(bytes[j]) : -1;
  };
  bool negative = false, signTaken = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    signTaken = true;
    ++i;
  }
  std::string digits;
  long beforePoint = 0;
  bool point = false;
  for (;; ++i) {
    const int c = at(i);
    if (c >= '0' && c <= '9') {
      digits += static_cast<char>(c);
      if (!point) ++beforePoint;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  bool exponentPart = false;
  long written = 0;
  if (at(i) != -1 && isExponentLetter(static_cast<unsigned char>(at(i)))) {
    exponentPart = true;
    ++i;
    bool negativeExponent = false;
    if (at(i) == '+' || at(i) == '-') {
      negativeExponent = at(i) == '-';
      ++i;
    }
    for (; at(i) >= '0' && at(i) <= '9'; ++i)
      if (written < 100'000'000) written = written * 10 + (at(i) - '0');
    if (negativeExponent) written = -written;
  }
  const int suffix = at(i);

  // The first 19 significant digits, and the power of ten of the last one.
  const std::size_t first = digits.find_first_not_of('0');
  std::uint64_t kept = 0;
  int keptCount = 0;
  long scale = 0;
  if (first != std::string::npos) {
    const std::string significant = digits.substr(first, 19);
    for (const char d : significant) kept = kept * 10 + static_cast<std::uint64_t>(d - '0');
    keptCount = static_cast<int>(significant.size());
    scale = beforePoint - static_cast<long>(first + significant.size()) + written;
  }
  const long afterPoint = static_cast<long>(digits.size()) - beforePoint;

  if (suffix == '%' || suffix == '&' || suffix == '@') {
    // An exponent letter with nothing before it: whether it starts an
    // exponent part is open, so only the value is known.
    if (exponentPart && digits.empty() && !point && !signTaken)
      return {Outcome::Unchecked, 0, Failure::Overflow, true};
    bool taken;
    if (suffix == '%') {
      taken =
          !point && !exponentPart && wholeWithin(kept, keptCount, scale, negative, -32768, 32767);
    } else if (suffix == '&') {
      taken = !point && !exponentPart &&
              wholeWithin(kept, keptCount, scale, negative, -2147483648LL, 2147483647LL);
    } else {
      const __int128 limit = (__int128{1} << 63);
      taken = !exponentPart && afterPoint <= 4 &&
              wholeWithin(kept, keptCount, scale + 4, negative, -limit, limit - 1);
    }
    if (!taken) return raised(Failure::TypeMismatch);
  }
  const Rounded r = roundExactly(kept, scale);
  if (r.overflow) return raised(Failure::Overflow);
  return value(negative ? -r.magnitude : r.magnitude);
}

int radixDigit(int c, bool hex) {
  if (c >= '0' && c <= '7') return c - '0';
  if (!hex) return -1;
  if (c >= '8' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `bytes` follows the "&".
Outcome expectRadix(std::string_view bytes) {
  std::size_t i = 0;
  const auto at = [&](std::size_t j) -> int {
    return j < bytes.size() ? static_cast<unsigned char>(bytes[j]) : -1;
  };
  bool hex = false;
  if (at(i) == 'H' || at(i) == 'h') {
    hex = true;
    ++i;
  } else if (at(i) == 'O' || at(i) == 'o') {
    ++i;
  }
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    ++i;
  }
  std::int64_t m = 0;
  for (int d; (d = radixDigit(at(i), hex)) >= 0; ++i) {
    m = m * (hex ? 16 : 8) + d;
    // Digits past 32 bits: how the value ends is left open.
    if (m > 0xFFFFFFFFLL) return {Outcome::Unchecked};
  }
  const std::int64_t r = negative ? -m : m;
  const bool within32 = r >= -2147483648LL && r <= 2147483647LL;
  const int suffix = at(i);
  if (suffix == '%') {
    if (r < -32768 || r > 65535) return raised(Failure::TypeMismatch);
  } else if (suffix == '&') {
    if (!within32) return raised(Failure::TypeMismatch);
    return value(static_cast<double>(r));
  }
  if (!within32) {
    std::int64_t reduced = ((r % 4294967296LL) + 4294967296LL) % 4294967296LL;
    if (reduced > 2147483647LL) reduced -= 4294967296LL;
    return value(static_cast<double>(reduced));
  }
  return value(static_cast<double>(r >= 32768 && r <= 65535 ? r - 65536 : r));
}

Outcome expect(std::string_view input, std::size_t window) {
  std::size_t start = 0;
  while (start < input.size() && isBlankBeforeNumber(static_cast<unsigned char>(input[start])))
    ++start;
  const std::string_view part = input.substr(start, window);
  if (part.empty()) return value(0.0);
  if (part[0] == '&') return expectRadix(part.substr(1));
  return expectDecimal(part);
}

std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

void checkRoundToSingle(double d) {
  // 2^128 - 2^103, the first magnitude that rounds to infinity in single.
  const bool overflows = std::fabs(d) >= 0x1.ffffffp127;
  try {
    const float f = valuetext::roundToSingle(d);
    FUZZ_CHECK(!overflows, "roundToSingle(%a) gave %a, expected Overflow", d,
               static_cast<double>(f));
    const float nearest = static_cast<float>(d);
    FUZZ_CHECK(std::memcmp(&f, &nearest, sizeof f) == 0, "roundToSingle(%a) gave %a, expected %a",
               d, static_cast<double>(f), static_cast<double>(nearest));
  } catch (const failure::RunFailure& failure) {
    FUZZ_CHECK(overflows && failure.failure() == Failure::Overflow, "roundToSingle(%a) raised %s",
               d, failureName(failure.failure()).c_str());
  }
}

void checkWindow(std::string_view input, std::size_t window) {
  const Outcome wanted = expect(input, window);
  const std::string shown = escaped(input.substr(0, 600));
  try {
    const double got = valuetext::parseNumberText(input, window);
    checkRoundToSingle(got);
    if (wanted.kind == Outcome::Unchecked) {
      FUZZ_CHECK(!wanted.zeroIfValue || got == 0, "window %zu, \"%s\": %a, expected a zero", window,
                 shown.c_str(), got);
      return;
    }
    FUZZ_CHECK(wanted.kind == Outcome::Value, "window %zu, \"%s\": %a, expected %s", window,
               shown.c_str(), got, failureName(wanted.failure).c_str());
    FUZZ_CHECK(bitsOf(got) == bitsOf(wanted.value), "window %zu, \"%s\": %a, expected %a", window,
               shown.c_str(), got, wanted.value);
  } catch (const failure::RunFailure& failure) {
    const Failure f = failure.failure();
    FUZZ_CHECK(f == Failure::Overflow || f == Failure::TypeMismatch,
               "window %zu, \"%s\": raised %s", window, shown.c_str(), failureName(f).c_str());
    if (wanted.kind == Outcome::Unchecked) return;
    FUZZ_CHECK(wanted.kind == Outcome::Raised, "window %zu, \"%s\": raised %s, expected %a", window,
               shown.c_str(), failureName(f).c_str(), wanted.value);
    FUZZ_CHECK(f == wanted.failure, "window %zu, \"%s\": raised %s, expected %s", window,
               shown.c_str(), failureName(f).c_str(), failureName(wanted.failure).c_str());
  }
}

}  // namespace
}  // namespace defmorph::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  defmorph::fuzz::checkWindow(input, defmorph::valuetext::ItemWindow);
  defmorph::fuzz::checkWindow(input, defmorph::valuetext::StringWindow);
  return 0;
}
