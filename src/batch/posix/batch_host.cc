#include "batch/posix/batch_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>
#include <vector>

#include "batch/manifest.h"
#include "batch/posix/batch_files.h"
#include "platform/platform.h"
#include "platform/posix/fd_output.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/system_calls.h"

namespace defmorph::batch {
namespace {

using platform::Descriptor;
using platform::systemCalls;

// Each host's own number, so that what a worker keeps of one host's
// folders is never taken for another's.
std::atomic<unsigned> hosts{0};

// The stop signals so far, and the number of the first.
std::atomic<int> stopSignals{0};
std::atomic<int> firstStopSignal{0};

void onStopSignal(int signal) {
  int none = 0;
  firstStopSignal.compare_exchange_strong(none, signal);
  stopSignals.fetch_add(1);
}

bool endsInDef(std::string_view name) {
  if (name.size() < 4) return false;
  const std::string_view tail = name.substr(name.size() - 4);
  return tail[0] == '.' && (tail[1] | 0x20) == 'd' && (tail[2] | 0x20) == 'e' &&
         (tail[3] | 0x20) == 'f';
}

std::string joined(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

struct Walker {
  std::uint64_t skipDevice, skipInode;
  bool skip;
  TreeWalk& walk;

  void folder(int fd, const std::string& prefix) {
    const int listFd = systemCalls.dup(fd);
    DIR* directory = listFd < 0 ? nullptr : systemCalls.fdopendir(listFd);
    if (directory == nullptr) {
      const int error = errno;
      if (listFd >= 0) systemCalls.close(listFd);
      walk.problems.push_back({prefix.empty() ? "." : prefix, reasonFor(error)});
      return;
    }
    std::vector<std::string> folders;
    for (;;) {
      errno = 0;
      const dirent* entry = systemCalls.readdir(directory);
      if (entry == nullptr) {
        if (errno != 0) walk.problems.push_back({prefix.empty() ? "." : prefix, reasonFor(errno)});
        break;
      }
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (entry->d_type == DT_REG && !endsInDef(name)) continue;
      const std::string path = joined(prefix, name);
      struct stat info;
      if (systemCalls.fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) < 0) {
        walk.problems.push_back({path, reasonFor(errno)});
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        // The output directory inside the tree holds results, not sources.
        if (!(skip && info.st_dev == skipDevice && info.st_ino == skipInode))
          folders.push_back(name);
      } else if (endsInDef(name) && S_ISREG(info.st_mode)) {
        walk.sources.push_back(path);
      } else if (endsInDef(name) && S_ISLNK(info.st_mode)) {
        // A link to a file is a source; one that leads nowhere fails when
        // opened, with its own reason; one to a folder is not followed.
        struct stat target;
        if (systemCalls.fstatat(fd, name.c_str(), &target, 0) < 0 || S_ISREG(target.st_mode))
          walk.sources.push_back(path);
      }
    }
    systemCalls.closedir(directory);
    for (const std::string& name : folders) {
      const std::string path = joined(prefix, name);
      const Descriptor child(
          systemCalls.openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
      if (child.get() < 0) {
        walk.problems.push_back({path, reasonFor(errno)});
        continue;
      }
      folder(child.get(), path);
    }
  }
};

// A listed name as a path below the tree: "./a//b.DEF" and "/a/b.DEF" are
// a/b.DEF; one that climbs out with ".." is none.
std::optional<std::string> pathBelow(std::string_view name) {
  std::string path;
  while (!name.empty()) {
    const std::size_t end = std::min(name.find('/'), name.size());
    const std::string_view part = name.substr(0, end);
    name.remove_prefix(std::min(name.size(), end + 1));
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!path.empty()) path += '/';
    path += part;
  }
  if (path.empty()) return std::nullopt;
  return path;
}

// The files of one run: the source, opened beforehand, under SourceName;
// the target under PartialName until it is whole; everything else those
// of the single program in the folder. A second stop signal fails every
// read and write, so that the run ends at its next one.
class ConversionFiles final : public host::HostFiles {
 public:
  ConversionFiles(std::unique_ptr<host::HostFiles> files, Descriptor source,
                  const struct stat& opened, bool freshFolder)
      : files_(std::move(files)),
        freshFolder_(freshFolder),
        source_(std::move(source)),
        sourceFd_(source_.get()),
        sourceIdentity_{static_cast<std::uint64_t>(opened.st_dev),
                        static_cast<std::uint64_t>(opened.st_ino)},
        sourceLength_(opened.st_size) {}

  // The folder is the batch's own: no other spelling of XOLT-PC.NEW in it
  // to find and rewrite, so none is looked for.
  host::HostNaming naming() const override {
    host::HostNaming naming;
    naming.caseSensitive = false;
    return naming;
  }
  int entryKind(const std::string& path, host::EntryKind& kind) override {
    if (path == SourceName) {
      kind = host::EntryKind::File;
      return 0;
    }
    return files_->entryKind(inFolder(path), kind);
  }
  int entryItself(const std::string& path, host::EntryKind& kind) override {
    return files_->entryItself(inFolder(path), kind);
  }
  // A folder made for this run holds no target of before to look at.
  int permissions(const std::string& path) override {
    if (freshFolder_ && path == host::TargetName) return -ENOENT;
    return files_->permissions(inFolder(path));
  }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return files_->listDirectory(path, names);
  }
  int currentDirectory(std::string& path) override { return files_->currentDirectory(path); }
  int openForReading(const std::string& path) override {
    if (path != SourceName) return files_->openForReading(path);
    return source_.get() >= 0 ? source_.release() : -ENOENT;
  }
  int openForWriting(const host::TargetEntry& target) override {
    return files_->openForWriting({inFolder(target.path), target.found});
  }
  long read(int fd, char* buffer, std::size_t size) override {
    return stopNow() ? -EINTR : files_->read(fd, buffer, size);
  }
  // The source's, as it was looked at when it was opened.
  long long fileLength(int fd) override {
    return fd == sourceFd_ ? sourceLength_ : files_->fileLength(fd);
  }
  long write(int fd, const char* bytes, std::size_t size) override {
    return stopNow() ? -EINTR : files_->write(fd, bytes, size);
  }
  long writePieces(int fd, std::span<const host::Piece> pieces) override {
    return stopNow() ? -EINTR : files_->writePieces(fd, pieces);
  }
  int truncate(int fd) override { return files_->truncate(fd); }
  int lock(int fd) override { return files_->lock(fd); }
  int sync(int fd) override { return files_->sync(fd); }
  int identity(int fd, host::FileIdentity& identity) override {
    if (fd != sourceFd_) return files_->identity(fd, identity);
    identity = sourceIdentity_;
    return 0;
  }
  int checkWritten(int fd, const std::string& path, std::uint64_t stored) override {
    return files_->checkWritten(fd, inFolder(path), stored);
  }
  int close(int fd) override {
    if (fd == sourceFd_) sourceFd_ = -1;
    return files_->close(fd);
  }
  failure::Failure failureFor(host::HostAction action, int error) const override {
    return files_->failureFor(action, error);
  }

 private:
  static bool stopNow() { return stopSignals.load() >= 2; }
  static std::string inFolder(const std::string& path) {
    return path == host::TargetName ? std::string(PartialName) : path;
  }

  std::unique_ptr<host::HostFiles> files_;
  const bool freshFolder_;
  Descriptor source_;
  int sourceFd_;
  host::FileIdentity sourceIdentity_;
  long long sourceLength_;
};

std::string nameOf(std::string_view name) { return std::string(name); }

class PosixConversion final : public Conversion {
 public:
  PosixConversion(Descriptor source, const struct stat& opened, Descriptor folder, bool fresh)
      : folder_(std::move(folder)),
        files_(platform::filesBelow(folder_.get()), std::move(source), opened, fresh) {}

  host::HostFiles& files() override { return files_; }

  std::string finish(RunEnd end, std::string_view log) override {
    const int folder = folder_.get();
    switch (end) {
      case RunEnd::Saved:
        if (systemCalls.renameat(folder, nameOf(PartialName).c_str(), folder,
                                 nameOf(host::TargetName).c_str()) < 0)
          return nameOf(host::TargetName) + ": " + reasonFor(errno);
        return synced();
      case RunEnd::Interrupted:
        systemCalls.unlinkat(folder, nameOf(PartialName).c_str(), 0);
        return "";
      case RunEnd::Failed:
        break;
    }
    // What the run wrote reaches the disk before it takes its name, as a
    // result would.
    if (const Descriptor partial(systemCalls.openat(folder, nameOf(PartialName).c_str(),
                                                    O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0));
        partial.get() >= 0) {
      systemCalls.fsync(partial.get());
      if (systemCalls.renameat(folder, nameOf(PartialName).c_str(), folder,
                               nameOf(FailedName).c_str()) < 0)
        return nameOf(FailedName) + ": " + reasonFor(errno);
    }
    if (systemCalls.unlinkat(folder, nameOf(host::TargetName).c_str(), 0) < 0 && errno != ENOENT)
      return nameOf(host::TargetName) + ": " + reasonFor(errno);
    const Descriptor file(systemCalls.openat(folder, nameOf(LogName).c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                             0666));
    const int error = file.get() < 0 ? errno : platform::writeWhole(file.get(), log);
    if (error != 0) return nameOf(LogName) + ": " + reasonFor(error);
    return synced();
  }

 private:
  // The folder's entries on the disk too: a name renamed in is not kept
  // through a crash until its folder is synced.
  std::string synced() {
    if (systemCalls.fsync(folder_.get()) < 0 && errno != EINVAL) return reasonFor(errno);
    return "";
  }

  Descriptor folder_;
  ConversionFiles files_;
};

// A dry run's conversion: the source alone, the folder never made.
class DryConversion final : public Conversion {
 public:
  DryConversion(Descriptor source, const struct stat& opened)
      : files_(platform::filesBelow(-1), std::move(source), opened, true) {}
  host::HostFiles& files() override { return files_; }
  std::string finish(RunEnd, std::string_view) override { return ""; }

 private:
  ConversionFiles files_;
};

}  // namespace

PosixBatchHost::PosixBatchHost() : serial_(++hosts) {
  // A deep tree holds a descriptor per level while it is walked.
  rlimit files;
  if (systemCalls.getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    systemCalls.setrlimit(RLIMIT_NOFILE, &files);
  }
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // Started with it ignored (nohup, a background job), the batch keeps
    // it so; SIGTERM is always the batch's.
    if (signal != SIGTERM && systemCalls.sigaction(signal, nullptr, &previous) == 0 &&
        previous.sa_handler == SIG_IGN)
      continue;
    systemCalls.sigaction(signal, &action, nullptr);
  }
  // A reader of the output that went away is an error to tell, not an end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  systemCalls.sigaction(SIGPIPE, &ignore, nullptr);
}

std::string PosixBatchHost::openTrees(const std::string& sourceTree,
                                      const std::string& outputDirectory, bool write) {
  sourceTree_.reset(
      systemCalls.openat(AT_FDCWD, sourceTree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (sourceTree_.get() < 0) return sourceTree + ": " + reasonFor(errno);

  if (write) {
    if (const int error = makeFolders(outputDirectory); error != 0) {
      struct stat info;
      const bool isFile =
          systemCalls.stat(outputDirectory.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
      return outputDirectory + ": " + reasonFor(isFile ? ENOTDIR : error);
    }
  }
  outputDirectory_.reset(
      systemCalls.openat(AT_FDCWD, outputDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (outputDirectory_.get() < 0) {
    if (!write && errno == ENOENT) return "";
    return outputDirectory + ": " + reasonFor(errno);
  }
  struct stat output;
  if (systemCalls.fstat(outputDirectory_.get(), &output) < 0)
    return outputDirectory + ": " + reasonFor(errno);
  outputDevice_ = output.st_dev;
  outputInode_ = output.st_ino;

  // Folders are made below OUT_DIR: were the tree there too, they would
  // change it.
  Descriptor up(systemCalls.dup(sourceTree_.get()));
  for (;;) {
    struct stat here;
    if (up.get() < 0 || systemCalls.fstat(up.get(), &here) < 0) break;
    if (here.st_dev == output.st_dev && here.st_ino == output.st_ino)
      return outputDirectory + ": holds the source tree " + sourceTree +
             "; give an output directory outside it";
    const int parent = systemCalls.openat(up.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    struct stat above;
    if (parent < 0 || systemCalls.fstat(parent, &above) < 0 ||
        (above.st_dev == here.st_dev && above.st_ino == here.st_ino)) {
      if (parent >= 0) systemCalls.close(parent);
      break;
    }
    up.reset(parent);
  }

  // One batch at a time in a directory: two would take each other's
  // folders and manifest apart. The lock goes with the process, however it
  // ends; a file system without locks has nothing to hold it.
  if (write && systemCalls.flock(outputDirectory_.get(), LOCK_EX | LOCK_NB) < 0 &&
      errno == EWOULDBLOCK)
    return outputDirectory +
           ": another defmorph-batch is converting into it; wait until it ends, or give "
           "another output directory";
  return "";
}

TreeWalk PosixBatchHost::walkSources() {
  TreeWalk walk;
  Walker walker{outputDevice_, outputInode_, outputDirectory_.get() >= 0, walk};
  walker.folder(sourceTree_.get(), "");
  std::sort(walk.sources.begin(), walk.sources.end());
  return walk;
}

std::string PosixBatchHost::listedSources(const std::string& list, bool nulSeparated,
                                          TreeWalk& walk) {
  const bool standardInput = list == "-";
  const Descriptor file(standardInput ? -1
                                      : systemCalls.openat(AT_FDCWD, list.c_str(),
                                                           O_RDONLY | O_CLOEXEC | O_NOCTTY, 0));
  if (!standardInput && file.get() < 0) return reasonFor(errno);
  std::string text;
  if (const int error = readAll(standardInput ? STDIN_FILENO : file.get(), text); error != 0)
    return reasonFor(error);
  const char end = nulSeparated ? '\0' : '\n';
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t stop = std::min(text.find(end, at), text.size());
    const std::string_view name = std::string_view(text).substr(at, stop - at);
    at = stop + 1;
    if (name.empty()) continue;
    if (const std::optional<std::string> path = pathBelow(name))
      walk.sources.push_back(*path);
    else
      walk.problems.push_back({std::string(name), "not a file below the source tree"});
  }
  std::sort(walk.sources.begin(), walk.sources.end());
  walk.sources.erase(std::unique(walk.sources.begin(), walk.sources.end()), walk.sources.end());
  return "";
}

std::string PosixBatchHost::readEarlierManifest(std::string& text) {
  int fd;
  const int error = openFileBelow(outputDirectory_.get(), nameOf(ManifestName), O_NOFOLLOW, fd);
  const Descriptor file(fd);
  if (error == ENOENT) return "";
  // A link, a folder, a FIFO or a device is no manifest of the batch's,
  // and the one it writes would replace it.
  if (error == ELOOP || error == EISDIR || error == ENODEV)
    return "not a regular file; move it away, or give another output directory";
  if (error == 0) {
    if (const int readError = readAll(fd, text); readError != 0) return reasonFor(readError);
    return "";
  }
  return reasonFor(error);
}

bool PosixBatchHost::outputFolderExists(const std::string& path) {
  struct stat info;
  return outputDirectory_.get() >= 0 &&
         systemCalls.fstatat(outputDirectory_.get(), path.c_str(), &info, AT_SYMLINK_NOFOLLOW) ==
             0 &&
         S_ISDIR(info.st_mode);
}

std::string PosixBatchHost::digestSource(const std::string& path, FileDigest& digest) {
  return digestBelow(sourceTree_.get(), path, 0, digest);
}

std::string PosixBatchHost::digestOutput(const std::string& path, FileDigest& digest) {
  if (outputDirectory_.get() < 0) return reasonFor(ENOENT);
  return digestBelow(outputDirectory_.get(), path, O_NOFOLLOW, digest);
}

std::unique_ptr<Conversion> PosixBatchHost::openConversion(const std::string& path, bool dryRun,
                                                           std::string& reason) {
  const std::size_t slash = path.rfind('/');
  const std::string_view folderPath =
      slash == path.npos ? std::string_view() : std::string_view(path).substr(0, slash);
  const std::string name = path.substr(slash + 1);
  // The sources of a folder come one after another: a worker opens their
  // folders in either tree once, and keeps them for the next.
  thread_local LastFolders last;
  if (last.host != serial_ || last.path != folderPath) {
    last.source.reset();
    last.output.reset();
    last.host = serial_;
    last.path = folderPath;
  }
  if (!folderPath.empty() && last.source.get() < 0) {
    last.source.reset(openFolder(sourceTree_.get(), folderPath, false));
    if (last.source.get() < 0) {
      reason = reasonFor(-last.source.release());
      return nullptr;
    }
  }
  // The source's own name is followed when it is a link, as the walk
  // took it.
  int fd;
  struct stat opened;
  const int error = openFileBelow(folderPath.empty() ? sourceTree_.get() : last.source.get(), name,
                                  0, fd, &opened);
  Descriptor source(fd);
  if (error != 0) {
    reason = reasonFor(error);
    return nullptr;
  }
  if (dryRun) return std::make_unique<DryConversion>(std::move(source), opened);

  if (!folderPath.empty() && last.output.get() < 0) {
    last.output.reset(openFolder(outputDirectory_.get(), folderPath, true));
    if (last.output.get() < 0) {
      reason = reasonFor(-last.output.release());
      return nullptr;
    }
  }
  bool made = false;
  Descriptor folder(openFolder(folderPath.empty() ? outputDirectory_.get() : last.output.get(),
                               name, true, &made));
  if (folder.get() < 0) {
    reason = reasonFor(-folder.get());
    return nullptr;
  }
  // What an earlier run left must not pass for this one's result.
  if (!made)
    for (const std::string_view leftover : {host::TargetName, FailedName, LogName, PartialName})
      systemCalls.unlinkat(folder.get(), nameOf(leftover).c_str(), 0);
  return std::make_unique<PosixConversion>(std::move(source), opened, std::move(folder), made);
}

host::StringMemory& PosixBatchHost::stringMemory() { return platform::stringMemory(); }

ManifestWrite PosixBatchHost::writeManifest(std::span<const std::string_view> lines, bool final) {
  ManifestWrite result;
  const int directory = outputDirectory_.get();
  const std::string newName = nameOf(NewManifestName);
  const Descriptor file(systemCalls.openat(
      directory, newName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    result.reason = reasonFor(errno);
    return result;
  }
  // Many lines to a call; after a short one, the rest of its line first.
  int error = 0;
  off_t whole = 0;  // the bytes of the lines written whole
  std::size_t next = 0;
  std::size_t partly = 0;  // of lines[next], already written
  while (next < lines.size() && error == 0) {
    iovec vectors[256];
    int count = 0;
    for (std::size_t line = next; line < lines.size() && count < 256; ++line, ++count) {
      const std::string_view rest = lines[line].substr(line == next ? partly : 0);
      vectors[count] = {const_cast<char*>(rest.data()), rest.size()};
    }
    const ssize_t written = systemCalls.writev(file.get(), vectors, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error = written < 0 ? errno : ENOSPC;
      break;
    }
    auto left = static_cast<std::size_t>(written);
    while (left > 0) {
      const std::size_t rest = lines[next].size() - partly;
      if (left < rest) {
        partly += left;
        break;
      }
      left -= rest;
      whole += static_cast<off_t>(lines[next].size());
      partly = 0;
      ++next;
    }
  }
  // A write that fell short is cut back to its last whole line, so that
  // every line the file holds reads.
  if (error != 0) systemCalls.ftruncate(file.get(), whole);
  result.keptLines = next;
  if (systemCalls.fsync(file.get()) < 0 && error == 0) error = errno;
  if (error != 0) result.reason = reasonFor(error);
  if (error != 0 && !final) {
    systemCalls.unlinkat(directory, newName.c_str(), 0);
    return result;
  }
  if (systemCalls.renameat(directory, newName.c_str(), directory, nameOf(ManifestName).c_str()) <
      0) {
    const int renameError = errno;
    systemCalls.unlinkat(directory, newName.c_str(), 0);
    result.reason = reasonFor(renameError);
    result.keptLines = 0;
    return result;
  }
  systemCalls.fsync(directory);
  return result;
}

int PosixBatchHost::stopSignal() { return firstStopSignal.load(); }
bool PosixBatchHost::stopNow() { return stopSignals.load() >= 2; }

std::string PosixBatchHost::writeOutput(std::string_view text) {
  const int error = platform::writeWhole(STDOUT_FILENO, text);
  return error == 0 ? "" : reasonFor(error);
}

void PosixBatchHost::writeError(std::string_view text) {
  platform::writeWhole(STDERR_FILENO, text);
}

bool PosixBatchHost::outputIsTerminal() { return systemCalls.isatty(STDOUT_FILENO) == 1; }
bool PosixBatchHost::errorIsTerminal() { return systemCalls.isatty(STDERR_FILENO) == 1; }

}  // namespace defmorph::batch
