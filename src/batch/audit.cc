#include "batch/audit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "batch/json.h"
#include "failure/run_failure.h"
#include "host/files.h"
#include "layout/derivations.h"
#include "layout/source_layout.h"
#include "valuetext/number_text.h"
#include "valuetext/value_reader.h"

namespace defmorph::batch {
namespace {

using host::EntryKind;
using host::HostAction;

constexpr std::string_view SourceName = "SOURCE.DEF";
constexpr int SourceFd = 3;

// A file system of one file, SOURCE.DEF in the current directory, holding
// the bytes given: the reader finds and reads it as it would on disk.
class OneSourceFiles final : public host::HostFiles {
 public:
  explicit OneSourceFiles(std::string_view bytes) : bytes_(bytes) {}

  int entryKind(const std::string& path, EntryKind& kind) override {
    kind = path == SourceName ? EntryKind::File : EntryKind::Directory;
    return 0;
  }
  int permissions(const std::string&) override { return 0444; }
  int listDirectory(const std::string&, std::vector<std::string>& names) override {
    names = {std::string(SourceName)};
    return 0;
  }
  int openForReading(const std::string& path) override {
    if (path != SourceName) return -ENOENT;
    offset_ = 0;
    return SourceFd;
  }
  int openForWriting(const host::TargetEntry&) override { return -EROFS; }
  long read(int, char* buffer, std::size_t size) override {
    const std::size_t count = std::min(size, bytes_.size() - offset_);
    std::memcpy(buffer, bytes_.data() + offset_, count);
    offset_ += count;
    return static_cast<long>(count);
  }
  long long fileLength(int) override { return static_cast<long long>(bytes_.size()); }
  long write(int, const char*, std::size_t) override { return -EROFS; }
  long writePieces(int, std::span<const host::Piece>) override { return -EROFS; }
  int truncate(int) override { return -EROFS; }
  int lock(int) override { return 0; }
  int sync(int) override { return 0; }
  int identity(int, host::FileIdentity& identity) override {
    identity = {};
    return 0;
  }
  int close(int) override { return 0; }
  int currentDirectory(std::string& path) override {
    path = "/";
    return 0;
  }
  failure::Failure failureFor(HostAction, int) const override {
    return failure::Failure::DeviceIoError;
  }

 private:
  std::string_view bytes_;
  std::size_t offset_ = 0;
};

// A number as JSON: the converter's own text of it, with the leading zero
// JSON wants (".5" -> "0.5", "-.5" -> "-0.5").
std::string numberJson(float number) {
  const valuetext::NumberText text(number, valuetext::SingleFormat);
  std::string json(text.view());
  if (json.starts_with('.')) json.insert(0, "0");
  if (json.starts_with("-.")) json.insert(1, "0");
  return json;
}

std::string stringJson(std::string_view value) {
  std::string json;
  appendJsonString(json, value);
  return json;
}

std::string elementName(int element) {
  char name[8];
  std::snprintf(name, sizeof name, "E%03d", element);
  return name;
}

}  // namespace

Audit auditSource(std::string_view source) {
  Audit audit;
  OneSourceFiles files(source);
  valuetext::ValueReader reader(files);
  failure::Progress progress;
  try {
    reader.open(SourceName);
    layout::SourceValues values = layout::readSourceDefinition(
        reader, [] {}, progress);
    reader.close();
    layout::applyDerivations(values, [&](const layout::DerivedChange& change) {
      const bool isString = change.stringBefore != change.stringAfter;
      audit.changes.push_back({
          std::string(change.rule),
          elementName(change.element),
          isString ? stringJson(change.stringBefore) : numberJson(change.numberBefore),
          isString ? stringJson(change.stringAfter) : numberJson(change.numberAfter),
      });
    });
  } catch (const failure::RunFailure& failure) {
    audit.failure = failure.text();
    audit.changes.clear();
  } catch (const std::bad_alloc&) {
    audit.failure = failureText(failure::Failure::OutOfStringSpace);
    audit.changes.clear();
  }
  return audit;
}

}  // namespace defmorph::batch
