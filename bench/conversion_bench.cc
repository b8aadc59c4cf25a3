// The reader, the writer and the whole conversion in process, on the
// shipped example and on the maximal source (make_maximal.py), beside a
// plain copy of the same bytes through read and write in 128 KiB blocks.
// Everything runs in a scratch directory, where XOLT-PC.NEW is written.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "host/console.h"
#include "host/files.h"
#include "layout/derivations.h"
#include "layout/source_layout.h"
#include "layout/target_layout.h"
#include "peers.h"
#include "platform/plain_console.h"
#include "platform/platform.h"
#include "run/run.h"
#include "valuetext/value_reader.h"
#include "valuetext/value_writer.h"

namespace defmorph::bench {
namespace {

std::string readWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Source {
  const char* name;  // in the scratch directory
  std::size_t size;
};

// Copies both sources into a fresh scratch directory and makes it current.
struct Scratch {
  char directory[32] = "/tmp/defmorph-bench-XXXXXX";
  Source sample{"SAMPLE.DEF", 0};
  Source maximal{"MAXIMAL.DEF", 0};

  Scratch() {
    if (::mkdtemp(directory) == nullptr || ::chdir(directory) != 0)
      throw std::runtime_error("no scratch directory");
    sample.size = place(DEFMORPH_SAMPLE, sample.name);
    maximal.size = place(DEFMORPH_MAXIMAL, maximal.name);
  }

  ~Scratch() {
    for (const char* name : {sample.name, maximal.name, "XOLT-PC.NEW", "COPY.DEF"}) ::unlink(name);
    ::rmdir(directory);
  }

  static std::size_t place(const char* from, const char* name) {
    const std::string bytes = readWhole(from);
    std::ofstream(name, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    return bytes.size();
  }
};

const Scratch& scratch() {
  static const Scratch made;
  return made;
}

class NullReport final : public host::ReportChannel {
 public:
  void write(std::string_view) override {}
  bool atConsole() override { return false; }
  void waitForKey() override {}
};

layout::SourceValues readSource(const char* name) {
  valuetext::ValueReader reader(platform::hostFiles());
  failure::Progress progress;
  reader.open(name);
  layout::SourceValues values = layout::readSourceDefinition(
      reader, [] {}, progress);
  reader.close();
  return values;
}

void Read(benchmark::State& state, const Source& source) {
  for (auto _ : state) {
    layout::SourceValues values = readSource(source.name);
    benchmark::DoNotOptimize(values);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size));
}

void Write(benchmark::State& state, const Source& source) {
  layout::SourceValues values = readSource(source.name);
  layout::applyDerivations(values);
  for (auto _ : state) {
    valuetext::ValueWriter writer(platform::hostFiles());
    failure::Progress progress;
    writer.create("xolt-pc.new");
    layout::writeTargetDefinition(values, writer, progress);
    writer.close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size));
}

void Convert(benchmark::State& state, const Source& source) {
  platform::PlainConsole console([](std::string_view) {});
  NullReport report;
  run::RunHost runHost{platform::hostFiles(), platform::stringMemory(), console, report};
  for (auto _ : state) {
    if (run::run(source.name, runHost) != run::ExitSuccess) {
      state.SkipWithError("the conversion failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size));
  perItem(state, 1);
}

// What cp does with a file: read and write in 128 KiB blocks.
void Copy(benchmark::State& state, const Source& source) {
  static char block[128 * 1024];
  for (auto _ : state) {
    const int in = ::open(source.name, O_RDONLY);
    const int out = ::open("COPY.DEF", O_WRONLY | O_CREAT | O_TRUNC, 0666);
    for (ssize_t got; (got = ::read(in, block, sizeof block)) > 0;) {
      if (::write(out, block, static_cast<std::size_t>(got)) != got) state.SkipWithError("write");
    }
    ::close(in);
    ::close(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size));
  perItem(state, 1);
}

template <void (*Bench)(benchmark::State&, const Source&), const Source Scratch::*Which>
void on(benchmark::State& state) {
  Bench(state, scratch().*Which);
}

// Files are written, so wall time is what counts.
BENCHMARK(on<Read, &Scratch::sample>)->Name("read/sample")->UseRealTime();
BENCHMARK(on<Read, &Scratch::maximal>)->Name("read/maximal")->UseRealTime();
BENCHMARK(on<Write, &Scratch::maximal>)->Name("write/maximal")->UseRealTime();
BENCHMARK(on<Convert, &Scratch::sample>)->Name("convert/sample/defmorph")->UseRealTime();
BENCHMARK(on<Copy, &Scratch::sample>)->Name("convert/sample/copy")->UseRealTime();
BENCHMARK(on<Convert, &Scratch::maximal>)->Name("convert/maximal/defmorph")->UseRealTime();
BENCHMARK(on<Copy, &Scratch::maximal>)->Name("convert/maximal/copy")->UseRealTime();

}  // namespace
}  // namespace defmorph::bench
