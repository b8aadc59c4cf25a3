// The host's file system in the three roles the value files use it in:
// finding what a name leads to, reading and writing open files, and telling
// which failure a refusal stands for. Every call they make to the host
// passes through one of them, so a test can make any one of them fail or
// fall short, and a test double takes on only the roles its test needs.
// Results are non-negative on success and the negated host error code on
// failure; the host itself says which failure a code stands for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure/run_failure.h"

namespace defmorph::host {

// The file every run writes, in its current directory, as the confirmation
// names it; created upper-cased on every host.
inline constexpr std::string_view TargetName = "XOLT-PC.NEW";

enum class EntryKind { Missing, Directory, File };

// What the run was doing when the host refused, which decides the failure.
enum class HostAction {
  FindDirectory,  // reading the current directory, to resolve a relative name
  OpenSource,     // finding and opening the source for reading
  ReadSource,     // taking a block of the source
  CreateTarget,   // finding, creating or opening the target for writing
  WriteTarget,    // handing bytes over to the target (also its cut and its sync)
  CloseTarget,    // closing the target itself
};

// One hand-over among several given to the host in one call.
struct Piece {
  const char* bytes;
  std::size_t size;
};

// How a host names files, for finding the entry that a typed name means.
struct HostNaming {
  // The drives there are, bit n for the letter 'A' + n. A host without
  // drive letters has C: alone, which stands for its own root.
  std::uint32_t drives = 1u << ('C' - 'A');
  // Host paths begin with the drive and join their parts by "\": "D:\" for
  // its root, "D:." for its current directory. Without drive letters, C:'s
  // root is the host's "/" and parts are joined by "/".
  bool driveLetters = false;
  // Entries that differ only in case are different files, so a name typed
  // in another case is found only by listing the directory.
  bool caseSensitive = true;
};

// Which file an open descriptor is, whatever names lead to it: two names
// (a link, a second hard link, another spelling) of one file give equal
// identities.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The target's entry as the run finds it, once, before anything else is
// done: every later step that meets the target (the look at standard
// output, the create, the check at the end) uses this name.
struct TargetEntry {
  std::string path;
  // An entry stood at `path` when it was found: one gone by the create is
  // not made anew, since the run would then add a second spelling beside
  // the one renamed away.
  bool found = false;
};

// Finding names: what entries there are and what they are.
class FileNames {
 public:
  virtual ~FileNames() = default;

  // What `path` names; an error when the host cannot tell (other than absence).
  virtual int entryKind(const std::string& path, EntryKind& kind) = 0;
  // What the entry `path` is itself, a link not followed: a symbolic link
  // is a File (an entry, not a directory) wherever it leads, dangling or
  // not. A host without links answers as entryKind.
  virtual int entryItself(const std::string& path, EntryKind& kind) {
    return entryKind(path, kind);
  }
  // Permission bits of an existing entry itself, a link not followed
  // (07777: set-id, sticky, rwx), or an error.
  virtual int permissions(const std::string& path) = 0;
  // The entry names of a directory, without "." and "..". A directory that
  // may be searched but not read lists no names: its entries can still be
  // opened by name, but no other spelling can be found in it.
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;

  // The current directory as the host spells it ("/home/me").
  virtual int currentDirectory(std::string& path) = 0;

  // How this host names files; by default one root and case told apart.
  virtual HostNaming naming() const { return {}; }
  // The current directory of drive `drive` ("D:\\WORK"), asked only of a
  // host with drive letters.
  virtual int driveDirectory(char drive, std::string& path) {
    (void)drive;
    return currentDirectory(path);
  }
};

// Reading and writing open files, each known by a descriptor.
class OpenFiles {
 public:
  virtual ~OpenFiles() = default;

  // A descriptor for reading; a directory is refused like an unreadable
  // file, and so is a source that would never end: a terminal, or the
  // run's own output (the same pipe or file). The open never waits for a
  // peer: a pipe that nobody writes reads as empty.
  virtual int openForReading(const std::string& path) = 0;
  // A descriptor for writing on the target, creating the file (mode 0666
  // before umask) when absent, unless it was found and is gone now. An
  // existing file keeps its bytes until truncate(). The open never waits
  // for a peer: a pipe that nobody reads is refused at once, as a device
  // that is not there. A file the open creates may come back locked as
  // lock() locks it; one that cannot be locked is removed again, so a
  // refused open leaves no file behind. A link or a file that someone
  // else may have planted is refused for lack of access (see the host's
  // own rule), and nothing is created through it.
  virtual int openForWriting(const TargetEntry& target) = 0;
  // The name of the file the run is to write, told before anything else
  // is done, so that the host keeps its own output off that file from the
  // start (standard output opened on it: `defmorph F.DEF >> XOLT-PC.NEW`),
  // also when the run fails before it opens it. Nothing else changes.
  virtual void foreseeTarget(const std::string& path) { (void)path; }
  virtual long read(int fd, char* buffer, std::size_t size) = 0;
  // The length in bytes of a file open for reading: 0 when the host cannot
  // know it beforehand (a pipe, a device), or an error.
  virtual long long fileLength(int fd) = 0;
  // Bytes stored, which may be fewer than handed, or an error. A pipe or a
  // device is waited for while it takes bytes; one that takes none for the
  // host's bound gives an error, also after some bytes of the call (they
  // are lost with it), and so does every later call on it.
  virtual long write(int fd, const char* bytes, std::size_t size) = 0;
  // Stores the pieces one after another in one call: the bytes stored in
  // all, fewer than handed where the host stopped storing, or an error when
  // it stored none. An error met after some bytes is for the next call,
  // but for a pipe or a device given up on, as write() says.
  virtual long writePieces(int fd, std::span<const Piece> pieces) = 0;
  // Cuts the file to length 0.
  virtual int truncate(int fd) = 0;
  // Takes the one exclusive lock on the open file without waiting; while
  // another holder has it, the error of a sharing conflict. The lock goes
  // with the descriptor. A file system without locks gives 0: there is
  // nothing to conflict with.
  virtual int lock(int fd) = 0;
  // Waits until the bytes written have reached the device. A write that
  // failed on the way (an I/O error, no space) gives its error here, to be
  // mapped like a refused write.
  virtual int sync(int fd) = 0;
  virtual int identity(int fd, FileIdentity& identity) = 0;
  // Before a written file is called saved: whether the name `path` it was
  // opened by still leads to the file open as `fd` (not another renamed
  // over it, nor nothing after a delete) and that file is as long as the
  // `stored` bytes handed over since its cut; its bytes themselves are not
  // read back. 0, or an error to map as a failed close. A host whose open files nobody else can
  // rename, delete or cut has nothing to check.
  virtual int checkWritten(int fd, const std::string& path, std::uint64_t stored) {
    (void)fd;
    (void)path;
    (void)stored;
    return 0;
  }
  virtual int close(int fd) = 0;
};

// Telling which failure a refusal of the two roles above stands for.
class FailureMapping {
 public:
  virtual ~FailureMapping() = default;

  // The failure that the host error `error` (a positive code, as the calls
  // above return it negated) stands for during `action`.
  virtual failure::Failure failureFor(HostAction action, int error) const = 0;

  [[noreturn]] void raiseFailure(HostAction action, int error) const {
    failure::raise(failureFor(action, error));
  }
};

// A whole file system, as each host gives its own: every role at once.
class HostFiles : public FileNames, public OpenFiles, public FailureMapping {};

// writePieces for a host without a gathering write: the pieces through
// write() one after another, with the same result.
inline long writeOneByOne(OpenFiles& files, int fd, std::span<const Piece> pieces) {
  long stored = 0;
  for (const Piece& piece : pieces) {
    const long result = files.write(fd, piece.bytes, piece.size);
    if (result < 0) return stored > 0 ? stored : result;
    stored += result;
    if (static_cast<std::size_t>(result) < piece.size) break;
  }
  return stored;
}

}  // namespace defmorph::host
