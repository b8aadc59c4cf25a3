// The files of one conversion as the batch sees them pass: the bytes of the
// source and of the target counted and hashed on their way, so that the
// manifest tells them without either being read again; in a dry run the
// target is kept in hand, counted and hashed, and never written.
#pragma once

#include <optional>

#include "batch/batch_host.h"
#include "batch/sha256.h"
#include "host/files.h"

namespace defmorph::batch {

class RecordingFiles final : public host::HostFiles {
 public:
  RecordingFiles(host::HostFiles& files, bool dryRun) : files_(files), dryRun_(dryRun) {}

  // The whole source, once the run has closed it: the bytes past the last
  // item it took are read then. Unset when it was not read to its end.
  const std::optional<FileDigest>& source() const { return source_; }
  // What the target took since it was cut.
  FileDigest target();

  int entryKind(const std::string& path, host::EntryKind& kind) override {
    return files_.entryKind(path, kind);
  }
  int entryItself(const std::string& path, host::EntryKind& kind) override {
    return files_.entryItself(path, kind);
  }
  int permissions(const std::string& path) override { return files_.permissions(path); }
  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    return files_.listDirectory(path, names);
  }
  int currentDirectory(std::string& path) override { return files_.currentDirectory(path); }
  host::HostNaming naming() const override { return files_.naming(); }
  int driveDirectory(char drive, std::string& path) override {
    return files_.driveDirectory(drive, path);
  }
  failure::Failure failureFor(host::HostAction action, int error) const override {
    return files_.failureFor(action, error);
  }
  void foreseeTarget(const std::string& path) override { files_.foreseeTarget(path); }
  long long fileLength(int fd) override { return files_.fileLength(fd); }

  int openForReading(const std::string& path) override;
  int openForWriting(const host::TargetEntry& target) override;
  long read(int fd, char* buffer, std::size_t size) override;
  long write(int fd, const char* bytes, std::size_t size) override;
  long writePieces(int fd, std::span<const host::Piece> pieces) override;
  int truncate(int fd) override;
  int lock(int fd) override;
  int sync(int fd) override;
  int identity(int fd, host::FileIdentity& identity) override;
  int checkWritten(int fd, const std::string& path, std::uint64_t stored) override;
  int close(int fd) override;

 private:
  bool inHand(int fd) const { return dryRun_ && fd == targetFd_; }
  void stored(std::span<const host::Piece> pieces, long count);

  host::HostFiles& files_;
  const bool dryRun_;
  int sourceFd_ = -1;
  Sha256 sourceDigest_;
  bool sourceEnded_ = false;  // its last read met the end
  std::optional<FileDigest> source_;
  int targetFd_ = -1;
  Sha256 targetDigest_;
};

}  // namespace defmorph::batch
