#include "batch/posix/batch_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "batch/posix/batch_files.h"
#include "platform/posix/system_calls.h"

extern char** environ;

namespace defmorph::batch {
namespace {

constexpr const char* TargetName = "XOLT-PC.NEW";
// What a failed or interrupted run leaves, under names no result has.
constexpr const char* LeftTargetName = "XOLT-PC.NEW.failed";
constexpr const char* LogName = "defmorph.log";
// The copy of the source the converter is given: a short name of its own
// that ends in no .DEF, so that no later walk takes it for a source.
constexpr const char* SourceCopyName = "SOURCE.IN";
// The most of a run's output kept; the report line is its last.
constexpr std::size_t MostOutput = 1 << 20;

// The batch's stop signals so far, and the converters running, one slot per
// worker, for the second signal to end at once.
std::atomic<int> stopSignals{0};
std::atomic<pid_t> running[batch::MostJobs];

void onStopSignal(int) {
  const int saved = errno;
  if (stopSignals.fetch_add(1) >= 1)
    for (std::atomic<pid_t>& slot : running)
      if (const pid_t pid = slot.load(); pid > 0) platform::systemCalls.kill(pid, SIGKILL);
  errno = saved;
}

bool endsInDef(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'e' &&
         (tail[3] | 0x20) == 'f';
}

struct Walker {
  std::uint64_t skipDevice, skipInode;
  bool skip;
  batch::TreeWalk& walk;

  void folder(int fd, const std::string& prefix) {
    const int listFd = platform::systemCalls.dup(fd);
    DIR* directory = listFd < 0 ? nullptr : platform::systemCalls.fdopendir(listFd);
    if (directory == nullptr) {
      const int error = errno;
      if (listFd >= 0) platform::systemCalls.close(listFd);
      walk.problems.push_back({prefix.empty() ? "." : prefix, reasonFor(error)});
      return;
    }
    std::vector<std::string> folders;
    for (;;) {
      errno = 0;
      const dirent* entry = platform::systemCalls.readdir(directory);
      if (entry == nullptr) {
        if (errno != 0) walk.problems.push_back({prefix, reasonFor(errno)});
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (entry->d_type == DT_REG && !endsInDef(name)) continue;
      const std::string path = prefix.empty() ? name : prefix + "/" + name;
      struct stat info;
      if (platform::systemCalls.fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) < 0) {
        walk.problems.push_back({path, reasonFor(errno)});
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        if (!(skip && info.st_dev == skipDevice && info.st_ino == skipInode))
          folders.push_back(name);
      } else if (endsInDef(name) && S_ISREG(info.st_mode)) {
        walk.sources.push_back(path);
      } else if (endsInDef(name) && S_ISLNK(info.st_mode)) {
        // A link to a file is a source; one that leads nowhere fails when
        // read, with its own reason; one to a folder is not followed.
        struct stat target;
        if (platform::systemCalls.fstatat(fd, name.c_str(), &target, 0) < 0 ||
            S_ISREG(target.st_mode))
          walk.sources.push_back(path);
      }
    }
    platform::systemCalls.closedir(directory);
    for (const std::string& name : folders) {
      const std::string path = prefix.empty() ? name : prefix + "/" + name;
      const Descriptor child(platform::systemCalls.openat(
          fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
      if (child.get() < 0) {
        walk.problems.push_back({path, reasonFor(errno)});
        continue;
      }
      folder(child.get(), path);
    }
  }
};

// The last line of a run's output that holds anything, without CR or LF.
std::string lastLine(std::string_view output) {
  std::string_view line;
  while (!output.empty()) {
    std::size_t end = output.find('\n');
    if (end == output.npos) end = output.size();
    std::string_view piece = output.substr(0, end);
    output.remove_prefix(std::min(output.size(), end + 1));
    while (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    while (!piece.empty() && piece.front() == '\r') piece.remove_prefix(1);
    if (!piece.empty()) line = piece;
  }
  return std::string(line);
}

}  // namespace

PosixBatchHost::PosixBatchHost(std::string converter) : converter_(std::move(converter)) {
  // A deep tree holds a descriptor per level while it is walked.
  rlimit files;
  if (platform::systemCalls.getrlimit(RLIMIT_NOFILE, &files) == 0 &&
      files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    platform::systemCalls.setrlimit(RLIMIT_NOFILE, &files);
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  platform::systemCalls.sigaction(SIGINT, &action, nullptr);
  platform::systemCalls.sigaction(SIGTERM, &action, nullptr);
  // A reader of the summary that went away is no reason to leave the
  // converters unwaited for.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  platform::systemCalls.sigaction(SIGPIPE, &ignore, nullptr);
}

PosixBatchHost::~PosixBatchHost() {
  for (const int fd : {sourceFd_, outputFd_, manifestFd_})
    if (fd >= 0) platform::systemCalls.close(fd);
}

std::string PosixBatchHost::openTrees(const std::string& sourceTree,
                                      const std::string& outputDirectory, bool create) {
  sourceTree_ = sourceTree;
  outputDirectory_ = outputDirectory;
  sourceFd_ = platform::systemCalls.openat(AT_FDCWD, sourceTree.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (sourceFd_ < 0) return sourceTree + ": " + reasonFor(errno);

  if (create) {
    if (const int error = makeFolders(outputDirectory); error != 0) {
      struct stat info;
      const bool isFile =
          platform::systemCalls.stat(outputDirectory.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
      return outputDirectory + ": " + reasonFor(isFile ? ENOTDIR : error);
    }
  }
  outputFd_ = platform::systemCalls.openat(AT_FDCWD, outputDirectory.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (outputFd_ < 0) {
    if (!create && errno == ENOENT) return "";
    return outputDirectory + ": " + reasonFor(errno);
  }
  struct stat output;
  if (platform::systemCalls.fstat(outputFd_, &output) < 0)
    return outputDirectory + ": " + reasonFor(errno);
  outputDevice_ = output.st_dev;
  outputInode_ = output.st_ino;

  // Folders are made below OUT_DIR: were the tree there too, they would
  // change it.
  Descriptor up(platform::systemCalls.dup(sourceFd_));
  for (;;) {
    struct stat here;
    if (up.get() < 0 || platform::systemCalls.fstat(up.get(), &here) < 0) break;
    if (here.st_dev == output.st_dev && here.st_ino == output.st_ino)
      return outputDirectory + ": holds the source tree " + sourceTree +
             "; give an output directory outside it";
    const int parent =
        platform::systemCalls.openat(up.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    struct stat above;
    if (parent < 0 || platform::systemCalls.fstat(parent, &above) < 0 ||
        (above.st_dev == here.st_dev && above.st_ino == here.st_ino)) {
      if (parent >= 0) platform::systemCalls.close(parent);
      break;
    }
    up.reset(parent);
  }
  return "";
}

batch::TreeWalk PosixBatchHost::walkSources() {
  batch::TreeWalk walk;
  Walker walker{outputDevice_, outputInode_, outputFd_ >= 0, walk};
  walker.folder(sourceFd_, "");
  std::sort(walk.sources.begin(), walk.sources.end());
  return walk;
}

std::string PosixBatchHost::readSource(const std::string& path, std::string& bytes) {
  return readFileAnyDepth(sourceFd_, path, 0, bytes);
}

std::string PosixBatchHost::readOutput(const std::string& path, std::string& bytes) {
  if (outputFd_ < 0) return reasonFor(ENOENT);
  return readFileAnyDepth(outputFd_, path, O_NOFOLLOW, bytes);
}

bool PosixBatchHost::outputFolderExists(const std::string& path) {
  struct stat info;
  return outputFd_ >= 0 &&
         platform::systemCalls.fstatat(outputFd_, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

batch::Conversion PosixBatchHost::convert(const std::string& path, std::string_view source,
                                          int worker) {
  batch::Conversion conversion;
  const Descriptor folder(openFolder(outputFd_, path, true));
  if (folder.get() < 0) {
    conversion.reason = reasonFor(-folder.get());
    return conversion;
  }
  // What an earlier run left must not pass for this one's result.
  for (const char* name : {TargetName, LeftTargetName, LogName, SourceCopyName})
    platform::systemCalls.unlinkat(folder.get(), name, 0);

  {
    const Descriptor copy(platform::systemCalls.openat(
        folder.get(), SourceCopyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const int error = copy.get() < 0 ? errno : writeAll(copy.get(), source);
    if (error != 0) {
      platform::systemCalls.unlinkat(folder.get(), SourceCopyName, 0);
      conversion.reason = reasonFor(error);
      return conversion;
    }
  }

  int pipeFds[2];
  if (platform::systemCalls.pipe2(pipeFds, O_CLOEXEC) < 0) {
    conversion.reason = reasonFor(errno);
    platform::systemCalls.unlinkat(folder.get(), SourceCopyName, 0);
    return conversion;
  }
  Descriptor reader(pipeFds[0]);
  Descriptor writer(pipeFds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writer.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writer.get(), 2);
  posix_spawn_file_actions_addfchdir_np(&actions, folder.get());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Each run in a process group of its own: a Ctrl-C at the terminal is
  // the batch's to act on. One that comes while the run is still being
  // started, in the batch's group, waits blocked until the converter has
  // set the break keys aside, as it does first.
  sigset_t defaults, breakKeys;
  sigemptyset(&defaults);
  for (const int signal : {SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) sigaddset(&defaults, signal);
  sigemptyset(&breakKeys);
  for (const int signal : {SIGINT, SIGQUIT}) sigaddset(&breakKeys, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &breakKeys);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  char program[] = "defmorph";
  char argument[] = "SOURCE.IN";
  char* const argv[] = {program, argument, nullptr};
  pid_t pid = 0;
  const int spawned = platform::systemCalls.posix_spawn(&pid, converter_.c_str(), &actions,
                                                        &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  writer.reset(-1);
  if (spawned != 0) {
    conversion.reason = converter_ + ": " + reasonFor(spawned);
    platform::systemCalls.unlinkat(folder.get(), SourceCopyName, 0);
    return conversion;
  }
  running[worker].store(pid);
  // A second signal that came before the slot was set finds the run here.
  if (stopSignals.load() >= 2) platform::systemCalls.kill(pid, SIGKILL);

  std::string output;
  readAll(reader.get(), output, MostOutput);
  siginfo_t info{};
  while (platform::systemCalls.waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) <
             0 &&
         errno == EINTR) {
  }
  // Cleared before the child is reaped, so that its number, once free for
  // another process, is never signalled.
  running[worker].store(0);
  int status = 0;
  while (platform::systemCalls.waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  platform::systemCalls.unlinkat(folder.get(), SourceCopyName, 0);

  if (WIFSIGNALED(status)) {
    conversion.interrupted = stopSignals.load() >= 2;
    conversion.exitStatus = 128 + WTERMSIG(status);
  } else {
    conversion.exitStatus = WEXITSTATUS(status);
  }
  if (conversion.exitStatus == 0) {
    const std::string reason =
        readFileBelow(folder.get(), TargetName, O_NOFOLLOW, conversion.target);
    if (reason.empty()) {
      conversion.saved = true;
      return conversion;
    }
  }
  platform::systemCalls.renameat(folder.get(), TargetName, folder.get(), LeftTargetName);
  conversion.report = lastLine(output);
  const Descriptor log(platform::systemCalls.openat(
      folder.get(), LogName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  // The run's own report stands even where its log cannot be kept.
  const int error = log.get() < 0 ? errno : writeAll(log.get(), output);
  if (error != 0)
    writeError("defmorph-batch: " + path + "/" + LogName + ": " + reasonFor(error) + "\n");
  return conversion;
}

std::string PosixBatchHost::startManifest() {
  // A FIFO put in its place is refused rather than waited on.
  manifestFd_ = platform::systemCalls.openat(
      outputFd_, "manifest.jsonl",
      O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (manifestFd_ < 0) return reasonFor(errno);
  struct stat info;
  if (platform::systemCalls.fstat(manifestFd_, &info) < 0) return reasonFor(errno);
  if (!S_ISREG(info.st_mode)) return reasonFor(ENODEV);
  if (platform::systemCalls.ftruncate(manifestFd_, 0) < 0) return reasonFor(errno);
  return "";
}

std::string PosixBatchHost::appendManifest(std::string_view line) {
  const int error = writeAll(manifestFd_, line);
  return error == 0 ? "" : reasonFor(error);
}

bool PosixBatchHost::stopRequested() { return stopSignals.load() > 0; }

void PosixBatchHost::writeOutput(std::string_view text) { writeAll(1, text); }
void PosixBatchHost::writeError(std::string_view text) { writeAll(2, text); }
bool PosixBatchHost::outputIsTerminal() { return platform::systemCalls.isatty(1) == 1; }
bool PosixBatchHost::statusIsTerminal() { return platform::systemCalls.isatty(2) == 1; }

}  // namespace defmorph::batch
