// Where the route in line (decimal_value.h) does not apply, two more, each
// exact, tried in order:
//  2. The significand times a 128-bit truncated power of five
//     brackets the exact value between two 192-bit bounds less than one
//     significand apart. Where both bounds round to the same double, that is
//     the answer (the Eisel-Lemire method).
//  3. Where they do not, the exact value is set against the halfway point
//     between the two doubles the bounds leave, in whole numbers of up to
//     1,536 bits. Only a value that close to a halfway point gets here: an
//     exact tie such as 4503599627370496.5 (2^52 + 1/2), or else digits at
//     random with odds of about 2^-74.
#include "valuetext/decimal_value.h"

#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>

#include "valuetext/big_number.h"
#include "valuetext/whole_numbers.h"

namespace defmorph::valuetext {
namespace {

// Beyond these the result is decided without looking closer: a significand of
// at least 1 times 10^309 is past the largest double, and one below 10^19
// times 10^-343 is below half the smallest subnormal.
constexpr std::int64_t SurelyInfinite = 309;
constexpr std::int64_t SurelyZero = -343;

// The powers of five between those bounds, 5^q for q = -342 .. 308.
constexpr int MinFivePower = -342;
constexpr int MaxFivePower = 308;

// 5^q ~ (high x 2^64 + low) x 2^(floor(q log2 5) - 127): the top 128 bits of
// the binary expansion of 5^q, truncated, so the top bit is set and the
// entry never exceeds the true value. Exact for 0 <= q <= 55 (5^55 < 2^128);
// every other entry falls short by a positive amount below one unit in its
// last place, since 5^q then has bits beyond the 128th.
struct FivePower {
  std::uint64_t high;
  std::uint64_t low;
};
constexpr int MaxExactFivePower = 55;

constexpr FivePower fivePower(Wide top) {
  return {static_cast<std::uint64_t>(top >> 64), static_cast<std::uint64_t>(top)};
}

// floor(q log2 10) for |q| below 1,500, without floating point.
constexpr int floorLog2Ten(int q) { return (q * 217706) >> 16; }

// 5^q exactly for q >= 0; for q < 0 the integer floor(2^1024 / 5^-q), whose
// top 128 bits are those of 5^q (it keeps at least 229 of them). Checks the
// exponent that floorLog2Ten gives against the bit length of every entry.
constexpr auto FivePowers = [] {
  constexpr int Scale = 1024;
  std::array<FivePower, MaxFivePower - MinFivePower + 1> table{};
  BigNumber power;  // 5^q
  power.limbs[0] = 1;
  for (int q = 0; q <= MaxFivePower; ++q) {
    if (floorLog2Ten(q) - q != power.bitLength() - 1) throw "floorLog2Ten is off";
    table[q - MinFivePower] = fivePower(power.top128());
    power.multiplyBy(5);
  }
  BigNumber scaled;  // floor(2^Scale / 5^-q)
  scaled.size = Scale / 64 + 1;
  scaled.limbs[Scale / 64] = 1;
  for (int q = -1; q >= MinFivePower; --q) {
    scaled.divideBy(5);
    if (floorLog2Ten(q) - q != scaled.bitLength() - 1 - Scale) throw "floorLog2Ten is off";
    table[q - MinFivePower] = fivePower(scaled.top128());
  }
  return table;
}();

static_assert(FivePowers[0 - MinFivePower].high == std::uint64_t{1} << 63);
static_assert(FivePowers[1 - MinFivePower].high == std::uint64_t{5} << 61);
static_assert(FivePowers[-1 - MinFivePower].high == 0xCCCCCCCCCCCCCCCC &&
              FivePowers[-1 - MinFivePower].low == 0xCCCCCCCCCCCCCCCC);  // 4/5 x 2^128

constexpr std::uint64_t InfinityBits = 0x7FF0000000000000;

// The double below the exact value, mantissa x 2^unit, where route 2 leaves
// open whether the value rounds to it or to the next one up.
struct RoundedDown {
  std::uint64_t mantissa;
  int unit;
};

// A mantissa and the power of two of its last bit as a double; a mantissa
// that rounded up to 2^53 carries into the exponent by itself, and a
// subnormal one that reached 2^52 becomes the smallest normal.
double doubleOf(std::uint64_t mantissa, int unit) {
  const std::uint64_t bits = (static_cast<std::uint64_t>(unit + 1074) << 52) + mantissa;
  return bits >= InfinityBits ? std::numeric_limits<double>::infinity()
                              : std::bit_cast<double>(bits);
}

// Route 2. `digits` is not 0, below 10^19, and MinFivePower <= q <= MaxFivePower.
// Gives false where the bounds leave the rounding open, `open` then the
// double below.
//
// With w the digits shifted left until the top bit is set and T the table
// entry, the exact value is X x 2^base for some X in [w T, w T + w), X = w T
// when T is exact. P = w T has 192 bits, its top one at 191 or 190; the
// double keeps 53 bits from there (fewer for a subnormal) and the next bit,
// the round bit, decides. A round bit of 1 rounds up whether or not the
// unknown remainder carries into it, except that an exact T can show a tie.
// A round bit of 0 rounds down unless the remainder can carry into it: only
// when every bit below it is 1 in the top 128 and the low 64 plus w pass
// 2^64.
bool fromTable(std::uint64_t digits, int q, double& result, RoundedDown& open) {
  const int zeros = std::countl_zero(digits);
  const std::uint64_t w = digits << zeros;
  const FivePower& power = FivePowers[static_cast<std::size_t>(q - MinFivePower)];
  const Wide high = Wide{w} * power.high;
  const Wide low = Wide{w} * power.low;
  const Wide top = high + (low >> 64);  // bits 64-191 of P; P < 2^192 keeps it in range
  const auto bottom = static_cast<std::uint64_t>(low);

  const int base = floorLog2Ten(q) - 127 - zeros;  // the power of two of bit 0 of P
  const int leading = base + 190 + static_cast<int>(top >> 127);
  // The power of two of the last bit kept, and the index of the round bit in P.
  const int unit = leading - 52 < -1074 ? -1074 : leading - 52;
  const int round = unit - base - 1;
  if (round >= 192) {  // below half the smallest subnormal
    result = 0;
    return true;
  }
  if (round == 191) {  // only the round bit, below the smallest subnormal
    open = {0, unit};
    return false;
  }

  const int cut = round - 64;  // 73 to 126: the round bit's place in `top`
  auto mantissa = static_cast<std::uint64_t>(top >> (cut + 1));
  const Wide restMask = (Wide{1} << cut) - 1;
  const Wide rest = top & restMask;
  const bool exact = q >= 0 && q <= MaxExactFivePower;
  if ((top >> cut) & 1) {
    const bool tie = exact && rest == 0 && bottom == 0;
    mantissa += tie ? (mantissa & 1) : 1;
  } else if (!exact && rest == restMask && bottom + w < bottom) {
    open = {mantissa, unit};
    return false;
  }
  result = doubleOf(mantissa, unit);
  return true;
}

// Route 3: digits x 10^q against the halfway point (2 mantissa + 1) x
// 2^(unit - 1) above the double below; a tie goes to the even mantissa.
double fromHalfway(std::uint64_t digits, int q, RoundedDown below) {
  const std::uint64_t halfway = 2 * below.mantissa + 1;
  const int side = q >= 0 ? compareScaled(digits, q, q, halfway, 0, below.unit - 1)
                          : compareScaled(digits, 0, 0, halfway, -q, below.unit - 1 - q);
  const bool up = side > 0 || (side == 0 && (below.mantissa & 1) != 0);
  return doubleOf(below.mantissa + (up ? 1 : 0), below.unit);
}

}  // namespace

double decimalToDoubleByTable(DecimalDigits number) {
  const std::uint64_t digits = number.value;
  const std::int64_t exponent = number.exponent;
  if (digits == 0) return 0.0;
  if (exponent >= SurelyInfinite) return std::numeric_limits<double>::infinity();
  if (exponent <= SurelyZero) return 0.0;

  // "1e30": the part of the exponent beyond 22 may fit into the significand
  // and leave it exact.
  const std::int64_t shift = exponent - MaxExactPowerOfTen;
  if (shift > 0 && shift < static_cast<std::int64_t>(PowersOfTen.size()) &&
      digits <= MaxExactInteger / PowersOfTen[shift]) {
    return static_cast<double>(digits * PowersOfTen[shift]) * ExactPowersOfTen[MaxExactPowerOfTen];
  }
  double value;
  RoundedDown open;
  if (fromTable(digits, static_cast<int>(exponent), value, open)) return value;
  return fromHalfway(digits, static_cast<int>(exponent), open);
}

}  // namespace defmorph::valuetext
