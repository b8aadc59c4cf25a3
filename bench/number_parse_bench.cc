// parseNumberText on the decimal corpus, beside std::from_chars and
// fast_float on the very same strings. Lines whose value overflows are left
// out: the product raises a failure for them, which no peer does.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fast_float/fast_float.h>

#include "peers.h"
#include "valuetext/number_parse.h"

namespace defmorph::bench {
namespace {

// All strings in one block, so that no peer gains from where they lie.
struct Corpus {
  std::string bytes;
  std::vector<std::string_view> strings;
};

Corpus loadCorpus() {
  std::ifstream in(DEFMORPH_CORPUS);
  if (!in) throw std::runtime_error("cannot read " DEFMORPH_CORPUS);
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  Corpus corpus;
  std::string line;
  while (std::getline(in, line)) {
    // "<f64> <f32> <string>"; an f64 of infinity overflows.
    if (line.empty() || line[0] == '#' || line.starts_with("7FF0000000000000")) continue;
    spans.emplace_back(corpus.bytes.size(), line.size() - 26);
    corpus.bytes.append(line, 26);
  }
  for (const auto& [at, size] : spans) corpus.strings.emplace_back(corpus.bytes.data() + at, size);
  return corpus;
}

const Corpus& corpus() {
  static const Corpus loaded = loadCorpus();
  return loaded;
}

template <typename Parse>
void parseAll(benchmark::State& state, Parse parse) {
  const std::vector<std::string_view>& strings = corpus().strings;
  for (auto _ : state) {
    double sum = 0;
    for (const std::string_view text : strings) sum += parse(text);
    benchmark::DoNotOptimize(sum);
  }
  perItem(state, strings.size());
}

void ParseDefmorph(benchmark::State& state) {
  parseAll(state, [](std::string_view text) {
    return valuetext::parseNumberText(text, valuetext::ItemWindow);
  });
}

void ParseFromChars(benchmark::State& state) {
  parseAll(state, [](std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  });
}

void ParseFastFloat(benchmark::State& state) {
  parseAll(state, [](std::string_view text) {
    double value = 0;
    fast_float::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  });
}

BENCHMARK(ParseDefmorph)->Name("parse/corpus/defmorph");
BENCHMARK(ParseFromChars)->Name("parse/corpus/from_chars");
BENCHMARK(ParseFastFloat)->Name("parse/corpus/fast_float");

}  // namespace
}  // namespace defmorph::bench
