#include "batch/batch.h"
#include "batch/posix/batch_host.h"

int main(int argc, char** argv) {
  using namespace defmorph;
  batch::BatchOptions options;
  const batch::BatchCall call = batch::readBatchOptions(argc, argv, options);
  if (!call.run) return call.exitStatus;
  batch::PosixBatchHost host;
  return batch::runBatch(options, host);
}
