// The file hand-over: every call the value files make to the host's file
// system passes through this interface, so a test can make any one of them
// fail or fall short. Results are non-negative on success and a negated
// errno value on failure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace defmorph::valuetext {

enum class EntryKind { Missing, Directory, File };

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // What `path` names; -errno when the host cannot tell (other than absence).
  virtual int entryKind(const std::string& path, EntryKind& kind) = 0;
  // Permission bits of an existing entry (st_mode & 07777), or -errno.
  virtual int permissions(const std::string& path) = 0;
  // The entry names of a directory, without "." and "..".
  virtual int listDirectory(const std::string& path, std::vector<std::string>& names) = 0;

  // A descriptor for reading; a directory gives -EISDIR.
  virtual int openForReading(const std::string& path) = 0;
  // A descriptor for writing, creating the file (mode 0666 before umask)
  // when absent. An existing file keeps its bytes until truncate().
  virtual int openForWriting(const std::string& path) = 0;
  virtual long read(int fd, char* buffer, std::size_t size) = 0;
  // Bytes stored, which may be fewer than handed, or -errno.
  virtual long write(int fd, const char* bytes, std::size_t size) = 0;
  // Cuts the file to length 0.
  virtual int truncate(int fd) = 0;
  virtual int close(int fd) = 0;
};

// The host's own file system, through POSIX calls.
HostFiles& posixFiles();

}  // namespace defmorph::valuetext
