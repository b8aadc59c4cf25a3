// A HostFiles for tests that wraps another one (by default the host's own,
// so a test works on real temporary files and reads back exactly what was
// stored) and makes any one call fail or, for writes, fall short.
//
//   FaultyFiles files;                          // over the real file system
//   FaultyFiles files(memory);                  // over a MemoryFiles
//   files.failAt(HostCall::Write, 2, ENOSPC);  // the second write fails
//   files.shortWriteAt(1, 100);                 // the first stores 100 bytes
//   ... run the code under test with `files` ...
//   files.calls(HostCall::Write), files.writes()[0].handed
//
// Each piece of a gathered hand-over counts as a write of its own, so a
// script names hand-overs however they reach the host. A scripted piece
// after the first ends the gathered call short, as a host that meets a
// fault there reports the bytes before it; the fault then meets the next
// write, the piece on its own.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "host/files.h"

namespace defmorph::testsupport {

enum class HostCall {
  EntryKind,
  Permissions,
  ListDirectory,
  OpenForReading,
  OpenForWriting,
  Read,
  FileLength,
  Write,
  WritePieces,
  Truncate,
  Lock,
  Sync,
  Identity,
  CheckWritten,
  Close,
};
inline constexpr std::size_t HostCallCount = 15;

class FaultyFiles final : public host::HostFiles {
 public:
  FaultyFiles();
  explicit FaultyFiles(host::HostFiles& inner) : inner_(inner) {}

  struct Write {
    std::size_t handed;  // the size the caller handed over
    long result;         // what the caller was told: bytes stored or -errno
  };

  // The `nth` call of `call` (counted from 1) gives -error without reaching
  // the wrapped files. A failing Close still releases the descriptor, as a
  // failed close does on the host, so scripted tests leak nothing.
  void failAt(HostCall call, int nth, int error);
  // Every call of `call` gives -error.
  void failAlways(HostCall call, int error) { failAt(call, 0, error); }
  // The `nth` write hands only its first `stored` bytes on and reports
  // whatever was then stored.
  void shortWriteAt(int nth, std::size_t stored);
  // Every length asked for is `length`, whatever the file holds: a source
  // that grows after it was looked at (or, with 0, one of unknown length).
  void sayLength(long long length) { saidLength_ = length; }
  // Drops every scripted event; the counts and the write record stay.
  void clearScript() { events_.clear(); }

  int calls(HostCall call) const { return counts_[index(call)]; }
  // Every write in order, failed and short ones included.
  const std::vector<Write>& writes() const { return writes_; }
  // The sizes handed to each write, in order.
  std::vector<std::size_t> writeSizes() const;

  int entryKind(const std::string& path, host::EntryKind& kind) override;
  int entryItself(const std::string& path, host::EntryKind& kind) override;
  int permissions(const std::string& path) override;
  int listDirectory(const std::string& path, std::vector<std::string>& names) override;
  int openForReading(const std::string& path) override;
  int openForWriting(const host::TargetEntry& target) override;
  long read(int fd, char* buffer, std::size_t size) override;
  long long fileLength(int fd) override;
  long write(int fd, const char* bytes, std::size_t size) override;
  long writePieces(int fd, std::span<const host::Piece> pieces) override;
  int truncate(int fd) override;
  int lock(int fd) override;
  int sync(int fd) override;
  int identity(int fd, host::FileIdentity& identity) override;
  int checkWritten(int fd, const std::string& path, std::uint64_t stored) override;
  int close(int fd) override;
  int currentDirectory(std::string& path) override;
  failure::Failure failureFor(host::HostAction action, int error) const override;

 private:
  struct Event {
    HostCall call;
    int nth;             // 0: every call
    int error;           // 0 for a short write
    std::size_t stored;  // the bytes a short write lets through
  };

  static std::size_t index(HostCall call) { return static_cast<std::size_t>(call); }
  // Counts the call and returns its scripted event, if any.
  const Event* next(HostCall call);
  // Whether the next call of `call` is scripted, without counting it.
  bool scriptedNext(HostCall call) const;

  host::HostFiles& inner_;
  std::array<int, HostCallCount> counts_{};
  std::vector<Event> events_;
  long long saidLength_ = -1;
  std::vector<Write> writes_;
};

}  // namespace defmorph::testsupport
