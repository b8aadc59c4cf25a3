#include "batch/batch.h"
#include "batch/posix/batch_host.h"

int main(int argc, char** argv) {
  using namespace defmorph;
  batch::BatchOptions options;
  const batch::BatchCall call = batch::readBatchOptions(argc, argv, options);
  if (!call.run) return call.exitStatus;
  std::string converter;
  if (!options.dryRun) {
    converter = batch::findConverter();
    if (converter.empty()) return batch::BatchUsage;
  }
  batch::PosixBatchHost host(converter);
  return batch::runBatch(options, host);
}
