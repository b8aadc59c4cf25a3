// The page's files: one directory in memory that holds the file the user
// chose, under the name the run is given, read from the page as the run
// asks for it; and XOLT-PC.NEW once the run creates it, kept here for the
// page to offer as a download. Nothing else exists, and nothing is stored
// anywhere but in this module's memory.
#pragma once

#include <string>
#include <string_view>

#include "host/files.h"

namespace defmorph::platform {

// The name under which the chosen file stands in the directory, whatever
// the page called it: the page has no command line, so every file it is
// handed converts as the same source.
inline constexpr std::string_view WebSourceName = "SOURCE.DEF";

class WebFiles final : public host::HostFiles {
 public:
  // XOLT-PC.NEW as written so far; `targetCreated` tells an empty target
  // from none.
  const std::string& target() const { return target_; }
  bool targetCreated() const { return targetCreated_; }

  int entryKind(const std::string& path, host::EntryKind& kind) override;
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
  int close(int fd) override;
  int currentDirectory(std::string& path) override;
  host::HostNaming naming() const override;
  failure::Failure failureFor(host::HostAction action, int error) const override;

 private:
  enum Descriptor { None = 0, Source = 3, Target = 4 };

  bool isOpen(int fd) const { return fd != None && fd == open_; }

  int open_ = None;
  double sourceOffset_ = 0;
  std::string target_;
  std::size_t targetOffset_ = 0;
  bool targetCreated_ = false;
};

}  // namespace defmorph::platform
