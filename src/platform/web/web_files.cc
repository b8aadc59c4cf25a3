#include "platform/web/web_files.h"

#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "host/error_table.h"

namespace defmorph::platform {
namespace {

using failure::Failure;
using host::Any;

// The page's side of the chosen file: whether the browser lets it be read
// at all (0; 1 when it is gone, 2 when the browser refuses it), its length
// as it was when chosen, and up to `size` bytes from `offset` into `buffer`,
// giving the count, or -1 when the browser can no longer read the file or
// hands over fewer bytes than it had when chosen.
EM_JS(int, openSource, (), { return Module["openSource"](); });
EM_JS(double, sourceLength, (), { return Module["sourceLength"](); });
EM_JS(int, readSource, (double offset, char* buffer, int size),
      { return Module["readSource"](offset, buffer, size); });

// What openSource tells, as the error of an open.
constexpr int OpenErrors[] = {0, -ENOENT, -EACCES};

// No target is larger than this, whatever the source: its strings are
// bounded by the items' limit.
constexpr double LargestTarget = 8 << 20;

using host::TargetName;

// Paths arrive as "NAME", "./NAME", "/NAME", or "." and "/" for the one
// directory there is.
std::string_view localName(std::string_view path) {
  if (path.starts_with("./")) path.remove_prefix(2);
  while (path.starts_with("/")) path.remove_prefix(1);
  return path == "." ? std::string_view() : path;
}

// The few ways a run in the page can be refused, by action.
constexpr host::ErrorRow Rows[] = {
    {host::HostAction::FindDirectory, Any, Failure::DeviceUnavailable},
    {host::HostAction::OpenSource, EISDIR, Failure::PathFileAccessError},
    {host::HostAction::OpenSource, EACCES, Failure::PathFileAccessError},
    {host::HostAction::OpenSource, Any, Failure::FileNotFound},
    {host::HostAction::ReadSource, Any, Failure::DeviceIoError},
    {host::HostAction::CreateTarget, ENOSPC, Failure::DiskFull},
    {host::HostAction::CreateTarget, Any, Failure::PathFileAccessError},
    {host::HostAction::WriteTarget, ENOSPC, Failure::DiskFull},
    {host::HostAction::WriteTarget, Any, Failure::DeviceIoError},
    {host::HostAction::CloseTarget, Any, Failure::PathFileAccessError},
};

}  // namespace

int WebFiles::entryKind(const std::string& path, host::EntryKind& kind) {
  const std::string_view name = localName(path);
  if (name.empty())
    kind = host::EntryKind::Directory;
  else if (name == WebSourceName || (name == TargetName && targetCreated_))
    kind = host::EntryKind::File;
  else
    kind = host::EntryKind::Missing;
  return 0;
}

int WebFiles::permissions(const std::string& path) {
  host::EntryKind kind;
  entryKind(path, kind);
  return kind == host::EntryKind::Missing ? -ENOENT : 0644;
}

int WebFiles::listDirectory(const std::string& path, std::vector<std::string>& names) {
  if (!localName(path).empty()) return -ENOTDIR;
  names.assign({std::string(WebSourceName)});
  if (targetCreated_) names.emplace_back(TargetName);
  return 0;
}

int WebFiles::openForReading(const std::string& path) {
  const std::string_view name = localName(path);
  if (name.empty()) return -EISDIR;
  if (name != WebSourceName) return -ENOENT;
  if (open_ != None) return -EMFILE;
  if (const int refused = OpenErrors[openSource()]; refused != 0) return refused;
  open_ = Source;
  sourceOffset_ = 0;
  return Source;
}

int WebFiles::openForWriting(const host::TargetEntry& target) {
  const std::string_view name = localName(target.path);
  if (name.empty()) return -EISDIR;
  // The chosen file is only lent to the run.
  if (name != TargetName) return -EACCES;
  if (open_ != None) return -EMFILE;
  open_ = Target;
  targetOffset_ = 0;
  targetCreated_ = true;
  // Room for the whole target at once, since growing it copies what it holds.
  try {
    target_.reserve(static_cast<std::size_t>(std::min(sourceLength(), LargestTarget)) + 65536);
  } catch (const std::bad_alloc&) {
  }
  return Target;
}

long WebFiles::read(int fd, char* buffer, std::size_t size) {
  if (!isOpen(fd) || fd != Source) return -EBADF;
  const int count = readSource(sourceOffset_, buffer, static_cast<int>(size));
  if (count > 0) sourceOffset_ += count;
  return count;
}

long long WebFiles::fileLength(int fd) {
  if (!isOpen(fd) || fd != Source) return -EBADF;
  return static_cast<long long>(sourceLength());
}

long WebFiles::write(int fd, const char* bytes, std::size_t size) {
  if (!isOpen(fd) || fd != Target) return -EBADF;
  try {
    if (target_.size() < targetOffset_ + size) target_.resize(targetOffset_ + size);
  } catch (const std::bad_alloc&) {
    return -ENOSPC;
  }
  target_.replace(targetOffset_, size, bytes, size);
  targetOffset_ += size;
  return static_cast<long>(size);
}

long WebFiles::writePieces(int fd, std::span<const host::Piece> pieces) {
  return host::writeOneByOne(*this, fd, pieces);
}

int WebFiles::truncate(int fd) {
  if (!isOpen(fd) || fd != Target) return -EBADF;
  target_.clear();
  return 0;
}

// Nothing else in the page can hold the file or has a device to wait for.
int WebFiles::lock(int fd) { return isOpen(fd) ? 0 : -EBADF; }
int WebFiles::sync(int fd) { return isOpen(fd) ? 0 : -EBADF; }

int WebFiles::identity(int fd, host::FileIdentity& identity) {
  if (!isOpen(fd)) return -EBADF;
  identity = {0, static_cast<std::uint64_t>(fd)};
  return 0;
}

int WebFiles::close(int fd) {
  if (!isOpen(fd)) return -EBADF;
  open_ = None;
  return 0;
}

int WebFiles::currentDirectory(std::string& path) {
  path = "/";
  return 0;
}

host::HostNaming WebFiles::naming() const {
  host::HostNaming naming;
  naming.caseSensitive = false;
  return naming;
}

Failure WebFiles::failureFor(host::HostAction action, int error) const {
  return host::failureIn(Rows, action, static_cast<unsigned long>(error));
}

}  // namespace defmorph::platform
