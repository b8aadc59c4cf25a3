// Benchmarks side by side with their peers. A benchmark is named
// "<group>/<who>": the product is "defmorph", every other name in the group
// is a peer. Each sets the per-item time through perItem(), and the main
// prints, after the usual table, the product's time per item against each
// peer's in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>

namespace defmorph::bench {

inline constexpr const char* PerItem = "per_item";

// Seconds per item, for `items` items done in every iteration.
inline void perItem(benchmark::State& state, std::size_t items) {
  state.counters[PerItem] =
      benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
}

}  // namespace defmorph::bench
