#include "batch/batch.h"
#include "host/posix/batch_host.h"

int main(int argc, char** argv) {
  using namespace defmorph;
  batch::BatchOptions options;
  const host::BatchCall call = host::readBatchOptions(argc, argv, options);
  if (!call.run) return call.exitStatus;
  std::string converter;
  if (!options.dryRun) {
    converter = host::findConverter();
    if (converter.empty()) return batch::BatchUsage;
  }
  host::PosixBatchHost host(converter);
  return batch::runBatch(options, host);
}
