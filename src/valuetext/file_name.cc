#include "valuetext/file_name.h"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "failure/run_failure.h"
#include "valuetext/letters.h"

namespace defmorph::valuetext {

using failure::Failure;
using host::EntryKind;
using host::HostAction;
using host::HostNaming;

namespace {

// The names of a host, and what their refusals mean.
struct Lookup {
  host::FileNames& names;
  const host::FailureMapping& failures;
};

// Longest full name the file system accepts: drive, directories and name.
constexpr std::size_t MaxShapedLength = 129;
constexpr std::size_t BaseLimit = 8;
constexpr std::size_t ExtensionLimit = 3;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Bytes the file system never accepts in a name; a drive's colon is taken
// off before this test.
bool isForbidden(unsigned char byte) {
  if (byte < 0x20) return true;
  switch (byte) {
    case '*':
    case '?':
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

[[noreturn]] void badName() { failure::raise(Failure::BadFileName); }

// The 8.3 form of one part, e.g. SITECONFIG -> SITECONF.IG, A.JSON -> A.JSO.
// Only a part without a point gets one after its eighth byte; a longer base
// before a point stays whole, as host names such as CONFIGURATION.DEF need.
std::string shapePart(std::string_view upper) {
  const std::size_t point = upper.find('.');
  std::string_view base = upper.substr(0, point);
  std::string_view extension;
  if (point != std::string_view::npos) {
    extension = upper.substr(point + 1);
    if (extension.find('.') != std::string_view::npos) badName();
  } else if (base.size() > BaseLimit) {
    extension = base.substr(BaseLimit);
    base = base.substr(0, BaseLimit);
  }
  std::string shaped(base);
  // A point with nothing after it names the same file as no point at all.
  if (!extension.empty()) {
    shaped += '.';
    shaped += extension.substr(0, ExtensionLimit);
  }
  return shaped;
}

// Drive, leading "..", directories and name, as the user wrote them after
// shaping: the host's own current directory does not count against the limit.
std::size_t shapedLength(const ShapedName& name) {
  std::size_t length = 2 + (name.absolute ? 1 : 0) + 2 * name.levelsUp;
  for (const ShapedName::Part& part : name.parts) length += part.shaped.size();
  const std::size_t pieces = name.levelsUp + name.parts.size();
  return length + (pieces > 0 ? pieces - 1 : 0);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperCase(x) == upperCase(y);
         });
}

// How many directories the current directory (of `drive`, where the host
// has drive letters) lies below the root.
int currentDepth(const Lookup& host, const HostNaming& naming, char drive) {
  std::string path;
  const int rc = naming.driveLetters && drive != 0 ? host.names.driveDirectory(drive, path)
                                                   : host.names.currentDirectory(path);
  if (rc < 0) host.failures.raiseFailure(HostAction::FindDirectory, -rc);
  // "D:\WORK" lies one below the root of D:.
  if (naming.driveLetters && path.size() >= 2 && path[1] == ':') path.erase(0, 2);
  int depth = 0;
  bool inPart = false;
  for (char c : path) {
    if (c == '/' || (naming.driveLetters && c == '\\')) {
      inPart = false;
    } else if (!inPart) {
      inPart = true;
      ++depth;
    }
  }
  return depth;
}

// Where the host path of a name begins: "" (the current directory) or "/",
// and with drive letters "D:/" or "D:." for a drive typed.
std::string hostStart(const ShapedName& name, const HostNaming& naming) {
  if (!naming.driveLetters || name.drive == 0) return name.absolute ? "/" : "";
  return std::string{name.drive, ':', name.absolute ? '/' : '.'};
}

// Host paths are built from their start downwards.
std::string joined(const std::string& directory, std::string_view entry) {
  std::string path = directory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += entry;
  return path;
}

std::string listable(const std::string& directory) { return directory.empty() ? "." : directory; }

EntryKind kindOf(const Lookup& host, const std::string& path, HostAction action) {
  EntryKind kind;
  if (const int rc = host.names.entryKind(path, kind); rc < 0)
    host.failures.raiseFailure(action, -rc);
  return kind;
}

std::vector<std::string> listed(const Lookup& host, const std::string& directory,
                                HostAction action) {
  std::vector<std::string> entries;
  if (const int rc = host.names.listDirectory(listable(directory), entries); rc < 0)
    host.failures.raiseFailure(action, -rc);
  return entries;
}

// The entries equal to one of `names` apart from case but to none of them
// exactly, in byte order, so the same directory always gives the same choice.
std::vector<std::string> caseVariants(const std::vector<std::string>& entries,
                                      std::initializer_list<std::string_view> names) {
  std::vector<std::string> variants;
  for (const std::string& entry : entries) {
    const auto is = [&](std::string_view name) { return entry == name; };
    const auto matches = [&](std::string_view name) { return equalIgnoringCase(entry, name); };
    if (std::none_of(names.begin(), names.end(), is) &&
        std::any_of(names.begin(), names.end(), matches))
      variants.push_back(entry);
  }
  std::sort(variants.begin(), variants.end());
  return variants;
}

// The host entry in `directory` for one part: the first of its spelling,
// its shaped form and then their other case variants that is of the wanted
// kind; for the last part, failing a file, the first that exists at all. A
// host that ignores case finds every spelling by the direct forms, so it is
// never listed.
std::optional<std::string> findEntry(const Lookup& host, const std::string& directory,
                                     const ShapedName::Part& part, bool last, bool caseSensitive) {
  const EntryKind wanted = last ? EntryKind::File : EntryKind::Directory;
  std::optional<std::string> other;
  const auto take = [&](const std::string& entry) {
    const EntryKind kind = kindOf(host, joined(directory, entry), HostAction::OpenSource);
    if (kind != wanted && kind != EntryKind::Missing && last && !other) other = entry;
    return kind == wanted;
  };
  if (take(part.asTyped)) return part.asTyped;
  if (part.shaped != part.asTyped && take(part.shaped)) return part.shaped;
  if (!caseSensitive) return other;
  for (const std::string& variant :
       caseVariants(listed(host, directory, HostAction::OpenSource), {part.asTyped, part.shaped}))
    if (take(variant)) return variant;
  return other;
}

}  // namespace

ShapedName shapeName(std::string_view name, const HostNaming& naming) {
  if (name.empty()) failure::raise(Failure::BadFileNameOrNumber);
  const std::string text = upperCased(name);

  ShapedName shaped;
  std::size_t start = 0;
  if (text.size() >= 2 && text[1] == ':' && text[0] >= 'A' && text[0] <= 'Z') {
    if ((naming.drives >> (text[0] - 'A') & 1) == 0) failure::raise(Failure::DeviceUnavailable);
    shaped.drive = text[0];
    start = 2;
  }
  for (std::size_t i = start; i < text.size(); ++i)
    if (isForbidden(static_cast<unsigned char>(text[i]))) badName();

  shaped.absolute = start < text.size() && isSeparator(text[start]);
  std::size_t at = start;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && !isSeparator(text[end])) ++end;
    const std::string_view part = std::string_view(text).substr(at, end - at);
    const std::string_view asTyped = name.substr(at, end - at);
    at = end + 1;
    // Empty parts (doubled or trailing separators) add nothing, like ".".
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!shaped.parts.empty())
        shaped.parts.pop_back();
      else if (shaped.absolute)
        badName();
      else
        ++shaped.levelsUp;
      continue;
    }
    shaped.parts.push_back({std::string(asTyped), std::string(part), shapePart(part)});
  }
  if (shapedLength(shaped) > MaxShapedLength) badName();
  return shaped;
}

std::string findSource(std::string_view name, host::FileNames& names,
                       const host::FailureMapping& failures) {
  const Lookup host{names, failures};
  const HostNaming naming = names.naming();
  const ShapedName shaped = shapeName(name, naming);
  std::string path = hostStart(shaped, naming);
  if (!shaped.absolute) {
    if (shaped.levelsUp > currentDepth(host, naming, shaped.drive)) badName();
    for (int level = 0; level < shaped.levelsUp; ++level) path = joined(path, "..");
  }
  for (std::size_t i = 0; i < shaped.parts.size(); ++i) {
    const ShapedName::Part& part = shaped.parts[i];
    const bool last = i + 1 == shaped.parts.size();
    const std::optional<std::string> entry =
        findEntry(host, path, part, last, naming.caseSensitive);
    // A missing directory is reported at once; a missing file is left to
    // the open, under the name the user would expect to see.
    if (!entry && !last) failure::raise(Failure::PathNotFound);
    path = joined(path, entry ? *entry : part.shaped);
  }
  return listable(path);
}

std::string findTarget(std::string_view name, host::FileNames& names,
                       const host::FailureMapping& failures) {
  const Lookup host{names, failures};
  const std::string wanted = upperCased(name);
  if (!names.naming().caseSensitive) return wanted;
  if (kindOf(host, wanted, HostAction::CreateTarget) != EntryKind::Missing) return wanted;
  const std::vector<std::string> variants =
      caseVariants(listed(host, "", HostAction::CreateTarget), {wanted});
  return variants.empty() ? wanted : variants.front();
}

}  // namespace defmorph::valuetext
