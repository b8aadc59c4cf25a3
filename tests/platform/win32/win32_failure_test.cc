#include "platform/win32/win32_failure.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/doc_tables.h"

namespace defmorph::platform {
namespace {

using failure::Failure;
using host::HostAction;

struct Case {
  host::HostAction action;
  DWORD error;
  Failure expected;
};

void expectMapped(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(win32Failure(c.action, c.error), c.expected)
        << "action " << static_cast<int>(c.action) << ", error " << c.error;
}

TEST(Win32Failure, OpeningAndReadingTheSource) {
  expectMapped({
      {host::HostAction::OpenSource, ERROR_FILE_NOT_FOUND, Failure::FileNotFound},
      {host::HostAction::OpenSource, ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
      {host::HostAction::OpenSource, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {host::HostAction::OpenSource, ERROR_SHARING_VIOLATION, Failure::PermissionDenied},
      {host::HostAction::OpenSource, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {host::HostAction::OpenSource, ERROR_TOO_MANY_OPEN_FILES, Failure::TooManyFiles},
      {host::HostAction::OpenSource, ERROR_INVALID_DRIVE, Failure::DeviceUnavailable},
      {host::HostAction::OpenSource, ERROR_NOT_READY, Failure::DiskNotReady},
      {host::HostAction::OpenSource, ERROR_UNRECOGNIZED_MEDIA, Failure::DiskMediaError},
      {host::HostAction::OpenSource, ERROR_INVALID_NAME, Failure::FileNotFound},
      // The codes Wine gives for a device (a socket at the name, a driver
      // that faults) are the device's texts, not the step's fallback.
      {host::HostAction::OpenSource, 433, Failure::DeviceUnavailable},  // no such device
      {host::HostAction::OpenSource, 998, Failure::DeviceIoError},      // no access to the buffer
      {host::HostAction::ReadSource, 998, Failure::DeviceIoError},
      {host::HostAction::ReadSource, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {host::HostAction::ReadSource, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {host::HostAction::ReadSource, ERROR_READ_FAULT, Failure::DeviceIoError},
      {host::HostAction::ReadSource, ERROR_CRC, Failure::DeviceIoError},
      {host::HostAction::ReadSource, ERROR_NOT_READY, Failure::DiskNotReady},
      {host::HostAction::FindDirectory, ERROR_ACCESS_DENIED, Failure::DeviceUnavailable},
  });
}

TEST(Win32Failure, CreatingWritingAndClosingTheTarget) {
  expectMapped({
      {host::HostAction::CreateTarget, ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
      {host::HostAction::CreateTarget, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {host::HostAction::CreateTarget, ERROR_SHARING_VIOLATION, Failure::PermissionDenied},
      {host::HostAction::CreateTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {host::HostAction::CreateTarget, ERROR_TOO_MANY_OPEN_FILES, Failure::TooManyFiles},
      {host::HostAction::CreateTarget, ERROR_DISK_FULL, Failure::TooManyFiles},
      {host::HostAction::CreateTarget, ERROR_CANNOT_MAKE, Failure::TooManyFiles},
      {host::HostAction::CreateTarget, ERROR_NOT_ENOUGH_MEMORY, Failure::OutOfMemory},
      {host::HostAction::CreateTarget, ERROR_NOT_READY, Failure::DiskNotReady},
      {host::HostAction::CreateTarget, ERROR_GEN_FAILURE, Failure::DeviceIoError},
      {host::HostAction::CreateTarget, ERROR_WRITE_FAULT, Failure::DeviceIoError},
      {host::HostAction::CreateTarget, 433, Failure::DeviceUnavailable},  // no such device
      {host::HostAction::WriteTarget, 998, Failure::DeviceIoError},       // no access to the buffer
      {host::HostAction::WriteTarget, ERROR_DISK_FULL, Failure::DiskFull},
      {host::HostAction::WriteTarget, ERROR_HANDLE_DISK_FULL, Failure::DiskFull},
      {host::HostAction::WriteTarget, 1295, Failure::DiskFull},  // the disk quota exceeded
      {host::HostAction::WriteTarget, ERROR_WRITE_FAULT, Failure::DeviceFault},
      {host::HostAction::WriteTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {host::HostAction::WriteTarget, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {host::HostAction::WriteTarget, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {host::HostAction::WriteTarget, ERROR_NOT_DOS_DISK, Failure::DiskMediaError},
      {host::HostAction::WriteTarget, ERROR_NO_DATA, Failure::DeviceIoError},
      {host::HostAction::CloseTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {host::HostAction::CloseTarget, ERROR_NOT_READY, Failure::PathFileAccessError},
      {host::HostAction::CloseTarget, ERROR_WRITE_FAULT, Failure::PathFileAccessError},
  });
}

// What docs/error-codes.md says of one row: the codes it names, and any other code.
struct RowText {
  std::map<unsigned long, Failure> named;
  std::optional<Failure> other;
};

Failure textFailure(const std::string& text) {
  const std::optional<Failure> failure = testsupport::failureWithText(text);
  if (!failure) ADD_FAILURE() << "The doc gives \"" << text << "\", which is no failure's text";
  return failure.value_or(Failure::DeviceIoError);
}

// "`ERROR_DIRECTORY` (267)" -> 267, its name and number held against the
// headers' so that the doc cannot give one code's name and another's number.
unsigned long codeNamed(const std::string& piece) {
  static const std::map<std::string, unsigned long> values = {
      {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND},
      {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND},
      {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES},
      {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED},
      {"ERROR_INVALID_HANDLE", ERROR_INVALID_HANDLE},
      {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY},
      {"ERROR_OUTOFMEMORY", ERROR_OUTOFMEMORY},
      {"ERROR_INVALID_DRIVE", ERROR_INVALID_DRIVE},
      {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT},
      {"ERROR_BAD_UNIT", ERROR_BAD_UNIT},
      {"ERROR_NOT_READY", ERROR_NOT_READY},
      {"ERROR_CRC", ERROR_CRC},
      {"ERROR_SEEK", ERROR_SEEK},
      {"ERROR_NOT_DOS_DISK", ERROR_NOT_DOS_DISK},
      {"ERROR_SECTOR_NOT_FOUND", ERROR_SECTOR_NOT_FOUND},
      {"ERROR_WRITE_FAULT", ERROR_WRITE_FAULT},
      {"ERROR_READ_FAULT", ERROR_READ_FAULT},
      {"ERROR_GEN_FAILURE", ERROR_GEN_FAILURE},
      {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION},
      {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION},
      {"ERROR_WRONG_DISK", ERROR_WRONG_DISK},
      {"ERROR_HANDLE_DISK_FULL", ERROR_HANDLE_DISK_FULL},
      {"ERROR_BAD_NETPATH", ERROR_BAD_NETPATH},
      {"ERROR_DEV_NOT_EXIST", ERROR_DEV_NOT_EXIST},
      {"ERROR_BAD_NET_NAME", ERROR_BAD_NET_NAME},
      {"ERROR_DISK_FULL", ERROR_DISK_FULL},
      {"ERROR_FILE_TOO_LARGE", ERROR_FILE_TOO_LARGE},
      {"ERROR_DIRECTORY", ERROR_DIRECTORY},
      {"ERROR_NO_SUCH_DEVICE", 433},
      {"ERROR_DEVICE_HARDWARE_ERROR", 483},
      {"ERROR_NOACCESS", ERROR_NOACCESS},
      {"ERROR_NO_MEDIA_IN_DRIVE", ERROR_NO_MEDIA_IN_DRIVE},
      {"ERROR_IO_DEVICE", ERROR_IO_DEVICE},
      {"ERROR_DEVICE_NOT_CONNECTED", ERROR_DEVICE_NOT_CONNECTED},
      {"ERROR_BAD_DEVICE", ERROR_BAD_DEVICE},
      {"ERROR_USER_MAPPED_FILE", ERROR_USER_MAPPED_FILE},
      {"ERROR_DISK_QUOTA_EXCEEDED", 1295},
      {"ERROR_UNRECOGNIZED_MEDIA", ERROR_UNRECOGNIZED_MEDIA},
  };
  const std::vector<std::string> names = testsupport::quotedNames(piece);
  const std::size_t open = piece.find(" (");
  if (names.size() != 1 || open == std::string::npos) {
    ADD_FAILURE() << "The doc's \"" << piece << "\" is no `NAME` (number)";
    return 0;
  }
  const unsigned long number = std::stoul(piece.substr(open + 2));
  const auto at = values.find(names.front());
  if (at == values.end())
    ADD_FAILURE() << "The doc names " << names.front() << ", a code unknown here";
  else
    EXPECT_EQ(number, at->second) << "The doc's number for " << names.front();
  return number;
}

// "`ERROR_PATH_NOT_FOUND` (3), `ERROR_DIRECTORY` (267): Path not found;
// `ERROR_ACCESS_DENIED` (5): Path/File access error; any other: File not found"
RowText rowText(const std::string& cell) {
  RowText row;
  for (const std::string& clause : testsupport::splitTrimmed(cell, "; ")) {
    const std::size_t colon = clause.rfind(": ");
    if (colon == std::string::npos) {
      ADD_FAILURE() << "The doc's \"" << clause << "\" gives no text";
      continue;
    }
    const std::string codes = clause.substr(0, colon);
    const Failure failure = textFailure(clause.substr(colon + 2));
    if (codes == "any other") {
      row.other = failure;
      continue;
    }
    for (const std::string& piece : testsupport::splitTrimmed(codes, ", "))
      row.named[codeNamed(piece)] = failure;
  }
  return row;
}

// Every code the table or docs/error-codes.md names, and one neither does,
// gives in each step the text the doc's table gives it there: the step's own
// codes first, then the rows for every step where they hold, then any other
// code.
TEST(Win32Failure, ErrorCodesDocSaysWhatTheTableDoes) {
  using A = host::HostAction;
  const std::map<std::string, A> steps = {
      {"opening the source", A::OpenSource},
      {"reading the source", A::ReadSource},
      {"creating XOLT-PC.NEW", A::CreateTarget},
      {"writing XOLT-PC.NEW, its cut and its flush", A::WriteTarget},
      {"closing XOLT-PC.NEW", A::CloseTarget},
      {"finding the current folder", A::FindDirectory},
  };
  const std::map<std::string, std::vector<A>> everyStep = {
      {"every step but the current folder",
       {A::OpenSource, A::ReadSource, A::CreateTarget, A::WriteTarget, A::CloseTarget}},
      {"every step but the close and the current folder",
       {A::OpenSource, A::ReadSource, A::CreateTarget, A::WriteTarget}},
  };

  const testsupport::DocSection section =
      testsupport::docSection("docs/error-codes.md", "Windows error codes");
  std::set<unsigned long> codes = {0x7FFFFFFF};
  for (const host::ErrorRow& row : win32Table())
    if (row.code) codes.insert(*row.code);
  std::map<A, RowText> own;
  std::map<A, std::map<unsigned long, Failure>> common;
  for (const std::vector<std::string>& row : section.rows) {
    ASSERT_EQ(row.size(), 2u) << row.front();
    const RowText text = rowText(row[1]);
    for (const auto& [code, failure] : text.named) codes.insert(code);
    if (const auto step = steps.find(row[0]); step != steps.end()) {
      EXPECT_EQ(own.count(step->second), 0u) << "The doc has two rows for " << row[0];
      own[step->second] = text;
    } else if (const auto every = everyStep.find(row[0]); every != everyStep.end()) {
      EXPECT_FALSE(text.other.has_value()) << row[0] << " leaves any other code to each step";
      for (const A action : every->second)
        common[action].insert(text.named.begin(), text.named.end());
    } else {
      ADD_FAILURE() << "The doc's step \"" << row[0] << "\" is none of the program's";
    }
  }

  for (const auto& [name, action] : steps) {
    const RowText& step = own[action];
    ASSERT_TRUE(step.other.has_value()) << "The doc gives no text for any other code " << name;
    for (const unsigned long code : codes) {
      Failure expected = *step.other;
      if (step.named.count(code) != 0)
        expected = step.named.at(code);
      else if (common[action].count(code) != 0)
        expected = common[action].at(code);
      EXPECT_EQ(failureText(win32Failure(action, code)), failureText(expected))
          << name << ", error " << code;
    }
  }
}

}  // namespace
}  // namespace defmorph::platform
