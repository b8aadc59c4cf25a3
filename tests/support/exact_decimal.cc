#include "support/exact_decimal.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <vector>

namespace defmorph::testsupport {
namespace {

constexpr std::uint32_t LimbBase = 1'000'000'000;  // nine decimal digits a limb

// A whole number in base 10^9, least significant limb first.
using Limbs = std::vector<std::uint32_t>;

void multiply(Limbs& limbs, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (std::uint32_t& limb : limbs) {
    const std::uint64_t product = std::uint64_t{limb} * factor + carry;
    limb = static_cast<std::uint32_t>(product % LimbBase);
    carry = product / LimbBase;
  }
  while (carry != 0) {
    limbs.push_back(static_cast<std::uint32_t>(carry % LimbBase));
    carry /= LimbBase;
  }
}

// limbs x base^count, in steps whose factor stays below 2^31.
void multiplyByPower(Limbs& limbs, std::uint32_t base, int count, std::uint32_t step,
                     int stepCount) {
  for (; count >= stepCount; count -= stepCount) multiply(limbs, step);
  std::uint32_t rest = 1;
  for (; count > 0; --count) rest *= base;
  multiply(limbs, rest);
}

std::string decimalText(const Limbs& limbs) {
  std::string text = std::to_string(limbs.back());
  for (auto limb = limbs.rbegin() + 1; limb != limbs.rend(); ++limb) {
    const std::string part = std::to_string(*limb);
    text.append(9 - part.size(), '0');
    text += part;
  }
  return text;
}

}  // namespace

ExactDecimal exactDecimal(double value) {
  assert(std::isfinite(value));
  ExactDecimal result;
  result.negative = std::signbit(value);
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int binaryExponent = -1074;  // value = mantissa x 2^binaryExponent
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    binaryExponent = biased - 1075;
  }
  if (mantissa == 0) return result;
  const int shift = std::countr_zero(mantissa);
  mantissa >>= shift;
  binaryExponent += shift;

  Limbs limbs;
  for (; mantissa != 0; mantissa /= LimbBase) {
    limbs.push_back(static_cast<std::uint32_t>(mantissa % LimbBase));
  }
  int lastExponent = 0;  // power of ten of the last digit of `limbs`
  if (binaryExponent >= 0) {
    multiplyByPower(limbs, 2, binaryExponent, 1u << 30, 30);
  } else {
    // m / 2^k = m x 5^k / 10^k
    multiplyByPower(limbs, 5, -binaryExponent, 1'220'703'125, 13);
    lastExponent = binaryExponent;
  }

  std::string digits = decimalText(limbs);
  const std::size_t end = digits.find_last_not_of('0') + 1;
  lastExponent += static_cast<int>(digits.size() - end);
  digits.resize(end);
  result.exponent = lastExponent + static_cast<int>(digits.size()) - 1;
  result.digits = std::move(digits);
  return result;
}

}  // namespace defmorph::testsupport
