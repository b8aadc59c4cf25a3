#include "support/scripted_files.h"

#include <algorithm>

namespace defmorph::testsupport {

using valuetext::posixFiles;

void ScriptedFiles::failAt(HostCall call, int nth, int error) {
  events_.push_back({call, nth, error, 0});
}

void ScriptedFiles::shortWriteAt(int nth, std::size_t stored) {
  events_.push_back({HostCall::Write, nth, 0, stored});
}

std::vector<std::size_t> ScriptedFiles::writeSizes() const {
  std::vector<std::size_t> sizes;
  sizes.reserve(writes_.size());
  for (const Write& write : writes_) sizes.push_back(write.handed);
  return sizes;
}

const ScriptedFiles::Event* ScriptedFiles::next(HostCall call) {
  const int nth = ++counts_[index(call)];
  const auto found = std::find_if(events_.begin(), events_.end(), [&](const Event& event) {
    return event.call == call && event.nth == nth;
  });
  return found == events_.end() ? nullptr : &*found;
}

int ScriptedFiles::entryKind(const std::string& path, valuetext::EntryKind& kind) {
  if (const Event* event = next(HostCall::EntryKind)) return -event->error;
  return posixFiles().entryKind(path, kind);
}

int ScriptedFiles::permissions(const std::string& path) {
  if (const Event* event = next(HostCall::Permissions)) return -event->error;
  return posixFiles().permissions(path);
}

int ScriptedFiles::listDirectory(const std::string& path, std::vector<std::string>& names) {
  if (const Event* event = next(HostCall::ListDirectory)) return -event->error;
  return posixFiles().listDirectory(path, names);
}

int ScriptedFiles::openForReading(const std::string& path) {
  if (const Event* event = next(HostCall::OpenForReading)) return -event->error;
  return posixFiles().openForReading(path);
}

int ScriptedFiles::openForWriting(const std::string& path) {
  if (const Event* event = next(HostCall::OpenForWriting)) return -event->error;
  return posixFiles().openForWriting(path);
}

long ScriptedFiles::read(int fd, char* buffer, std::size_t size) {
  if (const Event* event = next(HostCall::Read)) return -event->error;
  return posixFiles().read(fd, buffer, size);
}

long ScriptedFiles::write(int fd, const char* bytes, std::size_t size) {
  const Event* event = next(HostCall::Write);
  long result;
  if (event == nullptr)
    result = posixFiles().write(fd, bytes, size);
  else if (event->error != 0)
    result = -event->error;
  else
    result = posixFiles().write(fd, bytes, std::min(size, event->stored));
  writes_.push_back({size, result});
  return result;
}

int ScriptedFiles::truncate(int fd) {
  if (const Event* event = next(HostCall::Truncate)) return -event->error;
  return posixFiles().truncate(fd);
}

int ScriptedFiles::close(int fd) {
  const Event* event = next(HostCall::Close);
  const int result = posixFiles().close(fd);
  return event != nullptr ? -event->error : result;
}

}  // namespace defmorph::testsupport
