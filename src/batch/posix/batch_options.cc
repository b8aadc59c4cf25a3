#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "batch/posix/batch_host.h"
#include "platform/posix/fd_output.h"
#include "platform/posix/system_calls.h"

#ifndef DEFMORPH_VERSION
#define DEFMORPH_VERSION "unknown"
#endif

namespace defmorph::batch {
namespace {

constexpr std::string_view VersionText =
    "defmorph-batch " DEFMORPH_VERSION
    "\n"
    "Converts as defmorph " DEFMORPH_VERSION " does, with the same code, in its own process.\n";

void put(int fd, std::string_view text) { platform::writeWhole(fd, text); }

BatchCall usageError(const std::string& message) {
  put(2, "defmorph-batch: " + message + "\n");
  put(2, HelpText);
  return {false, BatchUsage};
}

int processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (platform::systemCalls.sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return std::min(CPU_COUNT(&set), MostJobs);
  return 1;
}

}  // namespace

BatchCall readBatchOptions(int argc, char** argv, BatchOptions& options) {
  enum { Resume = 256, FilesFrom, Help, Version };
  const option longOptions[] = {
      {"jobs", required_argument, nullptr, 'j'},
      {"dry-run", no_argument, nullptr, 'n'},
      {"resume", no_argument, nullptr, Resume},
      {"files-from", required_argument, nullptr, FilesFrom},
      {"from0", no_argument, nullptr, '0'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, Help},
      {"version", no_argument, nullptr, Version},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  optind = 1;
  for (;;) {
    const int previous = optind;
    const int choice = getopt_long(argc, argv, ":j:nq0", longOptions, nullptr);
    if (choice == -1) break;
    switch (choice) {
      case 'j': {
        char* end = nullptr;
        errno = 0;
        const long jobs = std::strtol(optarg, &end, 10);
        if (*optarg < '0' || *optarg > '9' || *end != '\0' || errno != 0 || jobs < 1 ||
            jobs > MostJobs)
          return usageError("bad number of jobs '" + std::string(optarg) +
                            "': give a whole number from 1 to " + std::to_string(MostJobs));
        options.jobs = static_cast<int>(jobs);
        break;
      }
      case 'n':
        options.dryRun = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case '0':
        options.nulSeparated = true;
        break;
      case Resume:
        options.resume = true;
        break;
      case FilesFrom:
        if (*optarg == '\0') return usageError("an empty name is no list of sources");
        options.filesFrom = optarg;
        break;
      case Help:
        put(1, HelpText);
        return {false, BatchConverted};
      case Version:
        put(1, VersionText);
        return {false, BatchConverted};
      case ':':
        return usageError("option '" + std::string(argv[previous]) + "' needs a value");
      default: {
        const std::string given =
            optopt != 0 ? std::string("-") + static_cast<char>(optopt) : argv[previous];
        return usageError("no option '" + given + "'");
      }
    }
  }
  if (argc - optind != 2) return usageError("give a source tree and an output directory");
  options.sourceTree = argv[optind];
  options.outputDirectory = argv[optind + 1];
  if (options.sourceTree.empty() || options.outputDirectory.empty())
    return usageError("an empty name is no directory");
  if (options.nulSeparated && options.filesFrom.empty())
    return usageError("-0 is for the names of --files-from");
  if (options.jobs == 0) options.jobs = processorsAvailable();
  return {true, 0};
}

}  // namespace defmorph::batch
