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

// The names of a host, how it spells paths, and what its refusals mean.
struct Lookup {
  host::FileNames& names;
  const host::FailureMapping& failures;
  HostNaming naming;
  // What joins the parts of a host path; with drive letters "\".
  char separator() const { return naming.driveLetters ? '\\' : '/'; }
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

// How much of a host path with drive letters names its root, the rest
// being directories below it: "C:" of "C:\WORK", "\\HOST\SHARE" of
// "\\HOST\SHARE\WORK", nothing of a path that begins otherwise.
std::size_t rootLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
  std::size_t end = path.find_first_of("\\/", 2);
  if (end != std::string_view::npos) end = path.find_first_of("\\/", end + 1);
  return end == std::string_view::npos ? path.size() : end;
}

// The current directory (of `drive`, where the host has drive letters and
// one was typed) as the host spells it.
std::string currentDirectory(const Lookup& host, char drive) {
  std::string path;
  const int rc = host.naming.driveLetters && drive != 0 ? host.names.driveDirectory(drive, path)
                                                        : host.names.currentDirectory(path);
  if (rc < 0) host.failures.raiseFailure(HostAction::FindDirectory, -rc);
  return path;
}

// How many directories the current directory lies below its root.
int currentDepth(const Lookup& host, char drive) {
  std::string path = currentDirectory(host, drive);
  // "D:\WORK" lies one below the root of D:.
  if (host.naming.driveLetters) path.erase(0, rootLength(path));
  int depth = 0;
  bool inPart = false;
  for (char c : path) {
    if (c == '/' || (host.naming.driveLetters && c == '\\')) {
      inPart = false;
    } else if (!inPart) {
      inPart = true;
      ++depth;
    }
  }
  return depth;
}

// Where the host path of a name begins: "" (the current directory) or "/".
// With drive letters a name from a root begins with that drive's root, the
// current drive's when none was typed ("C:\" from C:\WORK): a root alone
// is not the current drive's everywhere (Wine reads "/CFG" as a path of its
// own system). A relative name on a drive typed begins with that drive's
// current directory, "D:.".
std::string hostStart(const Lookup& host, const ShapedName& name) {
  if (!host.naming.driveLetters) return name.absolute ? "/" : "";
  if (name.drive != 0) return std::string{name.drive, ':', name.absolute ? '\\' : '.'};
  if (!name.absolute) return "";
  const std::string current = currentDirectory(host, 0);
  return current.substr(0, rootLength(current)) + '\\';
}

// Host paths are built from their start downwards.
std::string joined(const Lookup& host, const std::string& directory, std::string_view entry) {
  std::string path = directory;
  if (!path.empty() && path.back() != host.separator()) path += host.separator();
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
                                     const ShapedName::Part& part, bool last) {
  const EntryKind wanted = last ? EntryKind::File : EntryKind::Directory;
  std::optional<std::string> other;
  const auto take = [&](const std::string& entry) {
    const EntryKind kind = kindOf(host, joined(host, directory, entry), HostAction::OpenSource);
    if (kind != wanted && kind != EntryKind::Missing && last && !other) other = entry;
    return kind == wanted;
  };
  if (take(part.asTyped)) return part.asTyped;
  if (part.shaped != part.asTyped && take(part.shaped)) return part.shaped;
  if (!host.naming.caseSensitive) return other;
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
  const Lookup host{names, failures, names.naming()};
  const ShapedName shaped = shapeName(name, host.naming);
  std::string path = hostStart(host, shaped);
  // A name that climbs needs to know how deep the current directory lies.
  // One that stays in it or below reaches its entries by name, and asks
  // for the current directory only when one of them is missing: in a
  // current directory that is gone every entry is, and that is the
  // failure to report.
  const bool relative = !shaped.absolute;
  bool directoryKnown = !relative;
  if (relative && shaped.levelsUp > 0) {
    if (shaped.levelsUp > currentDepth(host, shaped.drive)) badName();
    directoryKnown = true;
    for (int level = 0; level < shaped.levelsUp; ++level) path = joined(host, path, "..");
  }
  for (std::size_t i = 0; i < shaped.parts.size(); ++i) {
    const ShapedName::Part& part = shaped.parts[i];
    const bool last = i + 1 == shaped.parts.size();
    const std::optional<std::string> entry = findEntry(host, path, part, last);
    if (!entry && !directoryKnown) currentDirectory(host, shaped.drive);
    // A missing directory is reported at once; a missing file is left to
    // the open, under the name the user would expect to see.
    if (!entry && !last) failure::raise(Failure::PathNotFound);
    path = joined(host, path, entry ? *entry : part.shaped);
  }
  return listable(path);
}

host::TargetEntry findTarget(std::string_view name, host::FileNames& names,
                             const host::FailureMapping& failures) {
  const Lookup host{names, failures, names.naming()};
  const std::string wanted = upperCased(name);
  if (!host.naming.caseSensitive) return {wanted, false};
  const auto canBeTarget = [&](const std::string& entry) {
    EntryKind kind;
    if (const int rc = names.entryItself(entry, kind); rc < 0)
      failures.raiseFailure(HostAction::CreateTarget, -rc);
    return kind == EntryKind::File;
  };
  if (canBeTarget(wanted)) return {wanted, true};
  for (const std::string& variant :
       caseVariants(listed(host, "", HostAction::CreateTarget), {wanted}))
    if (canBeTarget(variant)) return {variant, true};
  return {wanted, false};
}

}  // namespace defmorph::valuetext
