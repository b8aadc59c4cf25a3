#include <windows.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/code_page.h"
#include "platform/win32/win32_failure.h"

namespace defmorph::platform {
namespace {

int lastError() { return -static_cast<int>(GetLastError()); }

std::wstring hostPath(const std::string& path) { return wideFromCp437(path); }

class Win32Files final : public host::HostFiles {
 public:
  int entryKind(const std::string& path, host::EntryKind& kind) override {
    const std::wstring name = hostPath(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
          error == ERROR_DIRECTORY || error == ERROR_INVALID_NAME) {
        kind = host::EntryKind::Missing;
        return 0;
      }
      // An entry with no attributes to give (a socket, under Wine) is still
      // listed in its folder; opening it then says what it is.
      WIN32_FIND_DATAW entry;
      const HANDLE search = FindFirstFileW(name.c_str(), &entry);
      if (search == INVALID_HANDLE_VALUE) return -static_cast<int>(error);
      FindClose(search);
      attributes = entry.dwFileAttributes;
    }
    kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? host::EntryKind::Directory
                                                        : host::EntryKind::File;
    return 0;
  }

  // The read-only attribute is the only permission bit a file carries here.
  // The writer checks it itself: under Wine, run by root, a read-only file
  // would otherwise open for writing.
  int permissions(const std::string& path) override {
    const DWORD attributes = GetFileAttributesW(hostPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return lastError();
    return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  }

  int listDirectory(const std::string& path, std::vector<std::string>& names) override {
    std::wstring pattern = hostPath(path);
    // A root ("C:\") ends in its separator already.
    if (!pattern.ends_with(L'\\') && !pattern.ends_with(L'/')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return lastError();
    names.clear();
    do {
      const std::wstring_view name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(cp437FromWide(name));
    } while (FindNextFileW(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    return error == ERROR_NO_MORE_FILES ? 0 : -static_cast<int>(error);
  }

  // Others may read the source meanwhile, but not change it.
  int openForReading(const std::string& path) override {
    return adopt(
        CreateFileW(hostPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
        false);
  }

  // No sharing at all: while a run writes the target no other program, and
  // no second run, may open it; they get a sharing violation. The file is
  // opened as it is, so a refused open has cut nothing.
  int openForWriting(const host::TargetEntry& target) override {
    return adopt(CreateFileW(hostPath(target.path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr),
                 true);
  }

  long read(int fd, char* buffer, std::size_t size) override {
    DWORD got = 0;
    const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!ReadFile(handle(fd), buffer, wanted, &got, nullptr)) {
      // A pipe whose writer has gone has simply ended.
      if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
      return lastError();
    }
    return static_cast<long>(got);
  }

  // Only a file on a disk has a length known beforehand.
  long long fileLength(int fd) override {
    const HANDLE file = handle(fd);
    if (GetFileType(file) != FILE_TYPE_DISK) return 0;
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file, &length)) return lastError();
    return length.QuadPart;
  }

  long write(int fd, const char* bytes, std::size_t size) override {
    DWORD stored = 0;
    const DWORD handed = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!WriteFile(handle(fd), bytes, handed, &stored, nullptr)) return lastError();
    return static_cast<long>(stored);
  }

  // One write per piece: the pieces are few and large, and a file handle
  // has no gathering write outside unbuffered, page-aligned I/O.
  long writePieces(int fd, std::span<const host::Piece> pieces) override {
    return host::writeOneByOne(*this, fd, pieces);
  }

  int truncate(int fd) override {
    const HANDLE file = handle(fd);
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
      return lastError();
    return 0;
  }

  // The target is opened without sharing, which already keeps every other
  // writer out: there is nothing more to take.
  int lock(int) override { return 0; }

  int sync(int fd) override {
    Slot& slot = slots_[static_cast<std::size_t>(fd)];
    if (slot.written && !FlushFileBuffers(slot.handle)) return lastError();
    slot.written = false;
    return 0;
  }

  // The volume and the file's index on it name one file whatever the path.
  int identity(int fd, host::FileIdentity& identity) override {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(handle(fd), &information)) return lastError();
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    return 0;
  }

  // A written file not yet synced reaches the device before the close
  // reports success.
  int close(int fd) override {
    Slot& slot = slots_[static_cast<std::size_t>(fd)];
    int result = sync(fd);
    if (!CloseHandle(slot.handle) && result == 0) result = lastError();
    slot = Slot{};
    return result;
  }

  int currentDirectory(std::string& path) override { return fullPath(L".", path); }

  int driveDirectory(char drive, std::string& path) override {
    const wchar_t name[] = {static_cast<wchar_t>(drive), L':', L'\0'};
    return fullPath(name, path);
  }

  host::HostNaming naming() const override {
    host::HostNaming naming;
    naming.drives = GetLogicalDrives();
    naming.driveLetters = true;
    naming.caseSensitive = false;
    return naming;
  }

  failure::Failure failureFor(host::HostAction action, int error) const override {
    return win32Failure(action, static_cast<unsigned long>(error));
  }

 private:
  struct Slot {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool written = false;
  };

  // The seam counts files by small numbers; this host by handles.
  int adopt(HANDLE file, bool written) {
    if (file == INVALID_HANDLE_VALUE) return lastError();
    std::size_t fd = 0;
    while (fd < slots_.size() && slots_[fd].handle != INVALID_HANDLE_VALUE) ++fd;
    if (fd == slots_.size()) slots_.emplace_back();
    slots_[fd] = {file, written};
    return static_cast<int>(fd);
  }

  HANDLE handle(int fd) const { return slots_[static_cast<std::size_t>(fd)].handle; }

  // The full path of `name` as the host spells it ("Z:\WORK\").
  static int fullPath(const wchar_t* name, std::string& path) {
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size =
          GetFullPathNameW(name, static_cast<DWORD>(full.size()), full.data(), nullptr);
      if (size == 0) return lastError();
      if (size < full.size()) {
        full.resize(size);
        break;
      }
      full.resize(size);
    }
    path = cp437FromWide(full);
    return 0;
  }

  std::vector<Slot> slots_;
};

}  // namespace

host::HostFiles& hostFiles() {
  static Win32Files files;
  return files;
}

}  // namespace defmorph::platform
