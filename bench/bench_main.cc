// The benchmarks' main: the usual console table, then the ratios of the
// product to its peers, group by group (peers.h).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "peers.h"

namespace defmorph::bench {
namespace {

struct Entry {
  std::string group;
  std::string who;
  double perItem;  // seconds
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only for a terminal, as the library's own reporter does.
  RatioReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions only the median speaks for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const auto counter = run.counters.find(PerItem);
      if (counter == run.counters.end()) continue;
      std::string name = run.run_name.function_name;
      const std::size_t slash = name.rfind('/');
      if (slash == std::string::npos) continue;
      record({name.substr(0, slash), name.substr(slash + 1), counter->second.value});
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-28s %-14s %12s %12s %8s\n", "group", "peer", "defmorph ns", "peer ns",
                "ratio");
    for (const auto& [group, entries] : groups_) {
      const auto own = entries.find("defmorph");
      if (own == entries.end()) continue;
      for (const auto& [who, perItem] : entries) {
        if (who == "defmorph") continue;
        std::printf("%-28s %-14s %12.2f %12.2f %7.2fx\n", group.c_str(), who.c_str(),
                    own->second * 1e9, perItem * 1e9, own->second / perItem);
      }
    }
  }

 private:
  void record(const Entry& entry) { groups_[entry.group][entry.who] = entry.perItem; }

  std::map<std::string, std::map<std::string, double>> groups_;
};

}  // namespace
}  // namespace defmorph::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  defmorph::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
