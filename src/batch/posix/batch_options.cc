#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch/posix/batch_host.h"
#include "platform/posix/system_calls.h"

#ifndef DEFMORPH_VERSION
#define DEFMORPH_VERSION "unknown"
#endif

namespace defmorph::batch {
namespace {

constexpr std::string_view VersionText = "defmorph-batch " DEFMORPH_VERSION
                                         "\n"
                                         "Converts with defmorph " DEFMORPH_VERSION
                                         ", the one installed beside it unless\n"
                                         "$DEFMORPH names another.\n";

void put(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t count = platform::systemCalls.write(fd, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

BatchCall usageError(const std::string& message) {
  put(2, "defmorph-batch: " + message + "\n");
  put(2, batch::HelpText);
  return {false, batch::BatchUsage};
}

int processorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (platform::systemCalls.sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return std::min(CPU_COUNT(&set), batch::MostJobs);
  return 1;
}

bool runnable(const std::string& path) {
  struct stat info;
  return platform::systemCalls.stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & 0111) != 0;
}

}  // namespace

BatchCall readBatchOptions(int argc, char** argv, batch::BatchOptions& options) {
  enum { Resume = 256, Help, Version };
  const option longOptions[] = {
      {"jobs", required_argument, nullptr, 'j'},
      {"dry-run", no_argument, nullptr, 'n'},
      {"resume", no_argument, nullptr, Resume},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, Help},
      {"version", no_argument, nullptr, Version},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  optind = 1;
  for (;;) {
    const int previous = optind;
    const int choice = getopt_long(argc, argv, ":j:nq", longOptions, nullptr);
    if (choice == -1) break;
    switch (choice) {
      case 'j': {
        char* end = nullptr;
        errno = 0;
        const long jobs = std::strtol(optarg, &end, 10);
        if (*optarg < '0' || *optarg > '9' || *end != '\0' || errno != 0 || jobs < 1 ||
            jobs > batch::MostJobs)
          return usageError("bad number of jobs '" + std::string(optarg) +
                            "': give a whole number from 1 to " + std::to_string(batch::MostJobs));
        options.jobs = static_cast<int>(jobs);
        break;
      }
      case 'n':
        options.dryRun = true;
        break;
      case 'q':
        options.quiet = true;
        break;
      case Resume:
        options.resume = true;
        break;
      case Help:
        put(1, batch::HelpText);
        return {false, batch::BatchConverted};
      case Version:
        put(1, VersionText);
        return {false, batch::BatchConverted};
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
  if (options.jobs == 0) options.jobs = processorsAvailable();
  return {true, 0};
}

std::string findConverter() {
  const char* chosen = std::getenv("DEFMORPH");
  std::string path;
  if (chosen != nullptr && *chosen != '\0') {
    path = chosen;
    if (path.find('/') == path.npos) {
      const char* searched = std::getenv("PATH");
      std::string list = searched != nullptr ? searched : "/usr/bin:/bin";
      std::size_t start = 0;
      for (;;) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        std::string folder = list.substr(start, end - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + path;
        if (runnable(candidate)) return candidate;
        if (end == list.size()) break;
        start = end + 1;
      }
      put(2, "defmorph-batch: no converter " + path + " (from $DEFMORPH) in PATH\n");
      return "";
    }
  } else {
    char self[4096];
    const ssize_t length =
        platform::systemCalls.readlinkat(AT_FDCWD, "/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
      put(2, "defmorph-batch: cannot tell where this program is: " +
                 std::string(std::strerror(errno)) + "\n");
      return "";
    }
    path.assign(self, static_cast<std::size_t>(length));
    path = path.substr(0, path.rfind('/') + 1) + "defmorph";
  }
  if (!runnable(path)) {
    put(2, "defmorph-batch: cannot run the converter " + path + "\n");
    return "";
  }
  return path;
}

}  // namespace defmorph::batch
