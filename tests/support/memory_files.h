// A HostFiles that keeps one flat directory in memory, so a test or a fuzz
// target can run the reader, the writer or a whole conversion thousands of
// times a second without touching the disk. Its error codes are the host's
// own, and so is their mapping to failures. It also watches how it is used: a call
// on a descriptor that is not open, or a second file open at the same time,
// is recorded for the target to report.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "host/files.h"
#include "platform/platform.h"

namespace defmorph::testsupport {

class MemoryFiles final : public host::HostFiles {
 public:
  // Files of the current directory by name, contents as bytes.
  std::map<std::string, std::string> files;
  // The most bytes one read hands back; 0 for as many as asked. Short reads
  // are legal on a host, and they move the block boundaries around.
  std::size_t readLimit = 0;

  int openNow() const { return static_cast<int>(open_.size()); }
  int mostOpen() const { return mostOpen_; }
  int misuses() const { return misuses_; }
  bool openedForWriting() const { return openedForWriting_; }

  int entryKind(const std::string& path, host::EntryKind& kind) override {
    const std::string name = local(path);
    if (name == ".")
      kind = host::EntryKind::Directory;
    else
      kind = files.count(name) != 0 ? host::EntryKind::File : host::EntryKind::Missing;
    return 0;
  }

  int permissions(const std::string& path) override {
    return files.count(local(path)) != 0 ? 0644 : -ENOENT;
  }

  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    if (local(path) != ".") return -ENOENT;
    names.clear();
    for (const auto& entry : files) names.push_back(entry.first);
    return 0;
  }

  int openForReading(const std::string& path) override {
    const std::string name = local(path);
    if (name == ".") return -EISDIR;
    if (files.count(name) == 0) return -ENOENT;
    return opened(name, false);
  }

  int openForWriting(const host::TargetEntry& target) override {
    const std::string name = local(target.path);
    if (name == ".") return -EISDIR;
    files[name];
    openedForWriting_ = true;
    return opened(name, true);
  }

  long read(int fd, char* buffer, std::size_t size) override {
    Descriptor* d = find(fd);
    if (d == nullptr || d->writable) return misuse();
    const std::string& bytes = files[d->name];
    std::size_t count = d->offset < bytes.size() ? bytes.size() - d->offset : 0;
    count = std::min(count, size);
    if (readLimit != 0) count = std::min(count, readLimit);
    std::copy_n(bytes.data() + d->offset, count, buffer);
    d->offset += count;
    return static_cast<long>(count);
  }

  long long fileLength(int fd) override {
    Descriptor* d = find(fd);
    if (d == nullptr || d->writable) return misuse();
    return static_cast<long long>(files[d->name].size());
  }

  long write(int fd, const char* bytes, std::size_t size) override {
    Descriptor* d = find(fd);
    if (d == nullptr || !d->writable) return misuse();
    std::string& file = files[d->name];
    if (file.size() < d->offset + size) file.resize(d->offset + size);
    std::copy_n(bytes, size, file.begin() + static_cast<std::ptrdiff_t>(d->offset));
    d->offset += size;
    return static_cast<long>(size);
  }

  long writePieces(int fd, std::span<const host::Piece> pieces) override {
    return host::writeOneByOne(*this, fd, pieces);
  }

  int truncate(int fd) override {
    Descriptor* d = find(fd);
    if (d == nullptr || !d->writable) return static_cast<int>(misuse());
    files[d->name].clear();
    return 0;
  }

  // One file, one writer: nothing else in the directory could hold a lock.
  int lock(int fd) override { return find(fd) != nullptr ? 0 : static_cast<int>(misuse()); }
  int sync(int fd) override { return find(fd) != nullptr ? 0 : static_cast<int>(misuse()); }

  // Each name is its own file, numbered in the order first opened.
  int identity(int fd, host::FileIdentity& identity) override {
    const Descriptor* d = find(fd);
    if (d == nullptr) return static_cast<int>(misuse());
    const auto at = inodes_.try_emplace(d->name, inodes_.size() + 1).first;
    identity = {0, at->second};
    return 0;
  }

  int close(int fd) override {
    const auto at =
        std::find_if(open_.begin(), open_.end(), [&](const Descriptor& d) { return d.fd == fd; });
    if (at == open_.end()) return static_cast<int>(misuse());
    open_.erase(at);
    return 0;
  }

  // The one directory there is stands at the host's root.
  int currentDirectory(std::string& path) override {
    path = "/";
    return 0;
  }

  failure::Failure failureFor(host::HostAction action, int error) const override {
    return platform::hostFiles().failureFor(action, error);
  }

 private:
  struct Descriptor {
    int fd;
    std::string name;
    bool writable;
    std::size_t offset = 0;
  };

  // Names arrive as "NAME", "./NAME" or "."; the directory has no others.
  static std::string local(const std::string& path) {
    if (path.size() > 2 && path.compare(0, 2, "./") == 0) return path.substr(2);
    return path;
  }

  int opened(const std::string& name, bool writable) {
    const int fd = nextFd_++;
    open_.push_back({fd, name, writable});
    mostOpen_ = std::max(mostOpen_, openNow());
    return fd;
  }

  Descriptor* find(int fd) {
    for (Descriptor& d : open_)
      if (d.fd == fd) return &d;
    return nullptr;
  }

  long misuse() {
    ++misuses_;
    return -EBADF;
  }

  std::vector<Descriptor> open_;
  std::map<std::string, std::uint64_t> inodes_;
  int nextFd_ = 3;
  int mostOpen_ = 0;
  int misuses_ = 0;
  bool openedForWriting_ = false;
};

}  // namespace defmorph::testsupport
