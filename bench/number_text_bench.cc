// NumberText for single (7 digits) and double (15 digits) values beside
// std::to_chars in scientific form with the same significant digits, on
// random bit patterns over the whole finite range and on values such as
// configuration files hold.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "peers.h"
#include "valuetext/number_text.h"

namespace defmorph::bench {
namespace {

constexpr std::size_t SetSize = 4096;

// Finite values, subnormals and zeros included, every bit pattern as likely.
template <typename Float, typename Bits>
std::vector<Float> randomPatterns() {
  std::mt19937_64 random(20240517);
  std::vector<Float> values;
  while (values.size() < SetSize) {
    const Float value = std::bit_cast<Float>(static_cast<Bits>(random()));
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

// Counts, rates, sizes and settings: small and round integers, decimal
// fractions of one to three places, and halves, quarters and eighths.
template <typename Float>
std::vector<Float> typicalValues() {
  std::mt19937_64 random(1200);
  static constexpr double Round[] = {0,   1,   2,   8,    10,    25,   60,    99,
                                     100, 150, 300, 1200, 2400,  9600, 19200, 32767,
                                     -1,  -3,  0.5, 0.25, 0.125, 1.5,  2.5,   3.75};
  std::vector<Float> values;
  while (values.size() < SetSize) {
    switch (values.size() % 3) {
      case 0:
        values.push_back(static_cast<Float>(random() % 10000));
        break;
      case 1: {
        static constexpr double Places[] = {10, 100, 1000};
        values.push_back(
            static_cast<Float>(static_cast<double>(random() % 100000) / Places[random() % 3]));
        break;
      }
      default:
        values.push_back(static_cast<Float>(Round[random() % std::size(Round)]));
    }
  }
  return values;
}

template <typename Float, typename Convert>
void convertAll(benchmark::State& state, const std::vector<Float>& values, Convert convert) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const Float value : values) bytes += convert(value);
    benchmark::DoNotOptimize(bytes);
  }
  perItem(state, values.size());
}

std::size_t defmorphSingle(float value) {
  const valuetext::NumberText text(static_cast<double>(value), valuetext::SingleFormat);
  benchmark::DoNotOptimize(text);
  return text.view().size();
}

std::size_t defmorphDouble(double value) {
  const valuetext::NumberText text(value, valuetext::DoubleFormat);
  benchmark::DoNotOptimize(text);
  return text.view().size();
}

template <typename Float, int Digits>
std::size_t toChars(Float value) {
  char text[32];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, Digits - 1);
  benchmark::DoNotOptimize(text);
  return static_cast<std::size_t>(result.ptr - text);
}

const std::vector<float>& randomSingles() {
  static const auto values = randomPatterns<float, std::uint32_t>();
  return values;
}
const std::vector<double>& randomDoubles() {
  static const auto values = randomPatterns<double, std::uint64_t>();
  return values;
}
const std::vector<float>& typicalSingles() {
  static const auto values = typicalValues<float>();
  return values;
}
const std::vector<double>& typicalDoubles() {
  static const auto values = typicalValues<double>();
  return values;
}

constexpr int SingleDigits = valuetext::SingleFormat.digits;
constexpr int DoubleDigits = valuetext::DoubleFormat.digits;

void SingleRandom(benchmark::State& s) { convertAll(s, randomSingles(), defmorphSingle); }
void SingleRandomToChars(benchmark::State& s) {
  convertAll(s, randomSingles(), toChars<float, SingleDigits>);
}
void SingleTypical(benchmark::State& s) { convertAll(s, typicalSingles(), defmorphSingle); }
void SingleTypicalToChars(benchmark::State& s) {
  convertAll(s, typicalSingles(), toChars<float, SingleDigits>);
}
void DoubleRandom(benchmark::State& s) { convertAll(s, randomDoubles(), defmorphDouble); }
void DoubleRandomToChars(benchmark::State& s) {
  convertAll(s, randomDoubles(), toChars<double, DoubleDigits>);
}
void DoubleTypical(benchmark::State& s) { convertAll(s, typicalDoubles(), defmorphDouble); }
void DoubleTypicalToChars(benchmark::State& s) {
  convertAll(s, typicalDoubles(), toChars<double, DoubleDigits>);
}

BENCHMARK(SingleRandom)->Name("text/single/random/defmorph");
BENCHMARK(SingleRandomToChars)->Name("text/single/random/to_chars");
BENCHMARK(SingleTypical)->Name("text/single/typical/defmorph");
BENCHMARK(SingleTypicalToChars)->Name("text/single/typical/to_chars");
BENCHMARK(DoubleRandom)->Name("text/double/random/defmorph");
BENCHMARK(DoubleRandomToChars)->Name("text/double/random/to_chars");
BENCHMARK(DoubleTypical)->Name("text/double/typical/defmorph");
BENCHMARK(DoubleTypicalToChars)->Name("text/double/typical/to_chars");

}  // namespace
}  // namespace defmorph::bench
