#include "support/faulty_files.h"

#include <algorithm>

#include "platform/platform.h"

namespace defmorph::testsupport {

FaultyFiles::FaultyFiles() : inner_(platform::hostFiles()) {}

void FaultyFiles::failAt(HostCall call, int nth, int error) {
  events_.push_back({call, nth, error, 0});
}

void FaultyFiles::shortWriteAt(int nth, std::size_t stored) {
  events_.push_back({HostCall::Write, nth, 0, stored});
}

std::vector<std::size_t> FaultyFiles::writeSizes() const {
  std::vector<std::size_t> sizes;
  sizes.reserve(writes_.size());
  for (const Write& write : writes_) sizes.push_back(write.handed);
  return sizes;
}

const FaultyFiles::Event* FaultyFiles::next(HostCall call) {
  const int nth = ++counts_[index(call)];
  const auto found = std::find_if(events_.begin(), events_.end(), [&](const Event& event) {
    return event.call == call && (event.nth == nth || event.nth == 0);
  });
  return found == events_.end() ? nullptr : &*found;
}

bool FaultyFiles::scriptedNext(HostCall call) const {
  const int nth = counts_[index(call)] + 1;
  return std::any_of(events_.begin(), events_.end(), [&](const Event& event) {
    return event.call == call && (event.nth == nth || event.nth == 0);
  });
}

int FaultyFiles::entryKind(const std::string& path, host::EntryKind& kind) {
  if (const Event* event = next(HostCall::EntryKind)) return -event->error;
  return inner_.entryKind(path, kind);
}

// A look at an entry itself counts as a look at what it names.
int FaultyFiles::entryItself(const std::string& path, host::EntryKind& kind) {
  if (const Event* event = next(HostCall::EntryKind)) return -event->error;
  return inner_.entryItself(path, kind);
}

int FaultyFiles::permissions(const std::string& path) {
  if (const Event* event = next(HostCall::Permissions)) return -event->error;
  return inner_.permissions(path);
}

int FaultyFiles::listDirectory(const std::string& path, std::vector<std::string>& names) {
  if (const Event* event = next(HostCall::ListDirectory)) return -event->error;
  return inner_.listDirectory(path, names);
}

int FaultyFiles::openForReading(const std::string& path) {
  if (const Event* event = next(HostCall::OpenForReading)) return -event->error;
  return inner_.openForReading(path);
}

int FaultyFiles::openForWriting(const host::TargetEntry& target) {
  if (const Event* event = next(HostCall::OpenForWriting)) return -event->error;
  return inner_.openForWriting(target);
}

long FaultyFiles::read(int fd, char* buffer, std::size_t size) {
  if (const Event* event = next(HostCall::Read)) return -event->error;
  return inner_.read(fd, buffer, size);
}

long long FaultyFiles::fileLength(int fd) {
  if (const Event* event = next(HostCall::FileLength)) return -event->error;
  if (saidLength_ >= 0) return saidLength_;
  return inner_.fileLength(fd);
}

long FaultyFiles::write(int fd, const char* bytes, std::size_t size) {
  const Event* event = next(HostCall::Write);
  long result;
  if (event == nullptr)
    result = inner_.write(fd, bytes, size);
  else if (event->error != 0)
    result = -event->error;
  else
    result = inner_.write(fd, bytes, std::min(size, event->stored));
  writes_.push_back({size, result});
  return result;
}

long FaultyFiles::writePieces(int fd, std::span<const host::Piece> pieces) {
  ++counts_[index(HostCall::WritePieces)];
  long stored = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && scriptedNext(HostCall::Write)) return stored;
    const long result = write(fd, pieces[i].bytes, pieces[i].size);
    if (result < 0) return i == 0 ? result : stored;
    stored += result;
    if (static_cast<std::size_t>(result) < pieces[i].size) break;
  }
  return stored;
}

int FaultyFiles::truncate(int fd) {
  if (const Event* event = next(HostCall::Truncate)) return -event->error;
  return inner_.truncate(fd);
}

int FaultyFiles::lock(int fd) {
  if (const Event* event = next(HostCall::Lock)) return -event->error;
  return inner_.lock(fd);
}

int FaultyFiles::sync(int fd) {
  if (const Event* event = next(HostCall::Sync)) return -event->error;
  return inner_.sync(fd);
}

int FaultyFiles::identity(int fd, host::FileIdentity& identity) {
  if (const Event* event = next(HostCall::Identity)) return -event->error;
  return inner_.identity(fd, identity);
}

int FaultyFiles::checkWritten(int fd, const std::string& path, std::uint64_t stored) {
  if (const Event* event = next(HostCall::CheckWritten)) return -event->error;
  return inner_.checkWritten(fd, path, stored);
}

int FaultyFiles::close(int fd) {
  const Event* event = next(HostCall::Close);
  const int result = inner_.close(fd);
  return event != nullptr ? -event->error : result;
}

int FaultyFiles::currentDirectory(std::string& path) { return inner_.currentDirectory(path); }

failure::Failure FaultyFiles::failureFor(host::HostAction action, int error) const {
  return inner_.failureFor(action, error);
}

}  // namespace defmorph::testsupport
