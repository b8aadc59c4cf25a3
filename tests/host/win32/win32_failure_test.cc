#include "host/win32/win32_failure.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/readme_tables.h"

namespace defmorph::host {
namespace {

using failure::Failure;
using host::HostAction;

struct Case {
  HostAction action;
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
      {HostAction::OpenSource, ERROR_FILE_NOT_FOUND, Failure::FileNotFound},
      {HostAction::OpenSource, ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
      {HostAction::OpenSource, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {HostAction::OpenSource, ERROR_SHARING_VIOLATION, Failure::PermissionDenied},
      {HostAction::OpenSource, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {HostAction::OpenSource, ERROR_TOO_MANY_OPEN_FILES, Failure::TooManyFiles},
      {HostAction::OpenSource, ERROR_INVALID_DRIVE, Failure::DeviceUnavailable},
      {HostAction::OpenSource, ERROR_NOT_READY, Failure::DiskNotReady},
      {HostAction::OpenSource, ERROR_UNRECOGNIZED_MEDIA, Failure::DiskMediaError},
      {HostAction::OpenSource, ERROR_INVALID_NAME, Failure::FileNotFound},
      // The codes Wine gives for a device (a socket at the name, a driver
      // that faults) are the device's texts, not the step's fallback.
      {HostAction::OpenSource, 433, Failure::DeviceUnavailable},  // no such device
      {HostAction::OpenSource, 998, Failure::DeviceIoError},      // no access to the buffer
      {HostAction::ReadSource, 998, Failure::DeviceIoError},
      {HostAction::ReadSource, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {HostAction::ReadSource, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {HostAction::ReadSource, ERROR_READ_FAULT, Failure::DeviceIoError},
      {HostAction::ReadSource, ERROR_CRC, Failure::DeviceIoError},
      {HostAction::ReadSource, ERROR_NOT_READY, Failure::DiskNotReady},
      {HostAction::FindDirectory, ERROR_ACCESS_DENIED, Failure::DeviceUnavailable},
  });
}

TEST(Win32Failure, CreatingWritingAndClosingTheTarget) {
  expectMapped({
      {HostAction::CreateTarget, ERROR_PATH_NOT_FOUND, Failure::PathNotFound},
      {HostAction::CreateTarget, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {HostAction::CreateTarget, ERROR_SHARING_VIOLATION, Failure::PermissionDenied},
      {HostAction::CreateTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {HostAction::CreateTarget, ERROR_TOO_MANY_OPEN_FILES, Failure::TooManyFiles},
      {HostAction::CreateTarget, ERROR_DISK_FULL, Failure::TooManyFiles},
      {HostAction::CreateTarget, ERROR_CANNOT_MAKE, Failure::TooManyFiles},
      {HostAction::CreateTarget, ERROR_NOT_ENOUGH_MEMORY, Failure::OutOfMemory},
      {HostAction::CreateTarget, ERROR_NOT_READY, Failure::DiskNotReady},
      {HostAction::CreateTarget, ERROR_GEN_FAILURE, Failure::DeviceIoError},
      {HostAction::CreateTarget, ERROR_WRITE_FAULT, Failure::DeviceIoError},
      {HostAction::CreateTarget, 433, Failure::DeviceUnavailable},  // no such device
      {HostAction::WriteTarget, 998, Failure::DeviceIoError},       // no access to the buffer
      {HostAction::WriteTarget, ERROR_DISK_FULL, Failure::DiskFull},
      {HostAction::WriteTarget, ERROR_HANDLE_DISK_FULL, Failure::DiskFull},
      {HostAction::WriteTarget, 1295, Failure::DiskFull},  // the disk quota exceeded
      {HostAction::WriteTarget, ERROR_WRITE_FAULT, Failure::DeviceFault},
      {HostAction::WriteTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {HostAction::WriteTarget, ERROR_LOCK_VIOLATION, Failure::PermissionDenied},
      {HostAction::WriteTarget, ERROR_ACCESS_DENIED, Failure::PathFileAccessError},
      {HostAction::WriteTarget, ERROR_NOT_DOS_DISK, Failure::DiskMediaError},
      {HostAction::WriteTarget, ERROR_NO_DATA, Failure::DeviceIoError},
      {HostAction::CloseTarget, ERROR_WRITE_PROTECT, Failure::PermissionDenied},
      {HostAction::CloseTarget, ERROR_NOT_READY, Failure::PathFileAccessError},
      {HostAction::CloseTarget, ERROR_WRITE_FAULT, Failure::PathFileAccessError},
  });
}

// The steps README's table speaks of; the close and the current directory
// it leaves to the text below it.
constexpr HostAction TableSteps[] = {HostAction::OpenSource, HostAction::ReadSource,
                                     HostAction::CreateTarget, HostAction::WriteTarget};

// What README's text cell gives one code: the text for each step it names
// ("... when creating XOLT-PC.NEW"), and for the steps it does not name.
struct CodeText {
  std::map<HostAction, Failure> named;
  std::optional<Failure> rest;
};

Failure textFailure(const std::string& text) {
  const std::optional<Failure> failure = testsupport::failureWithText(text);
  if (!failure) ADD_FAILURE() << "README gives \"" << text << "\", which is no failure's text";
  return failure.value_or(Failure::DeviceIoError);
}

// "Device fault while writing XOLT-PC.NEW; Device I/O error otherwise"
// "File not found when opening the source, Too many files when creating XOLT-PC.NEW"
CodeText codeText(const std::string& cell) {
  CodeText said;
  for (const std::string& part : testsupport::splitTrimmed(cell, "; "))
    for (std::string clause : testsupport::splitTrimmed(part, ", ")) {
      if (const std::size_t aside = clause.find(" ("); aside != std::string::npos)
        clause.erase(aside, clause.find(')', aside) + 1 - aside);
      std::size_t at = clause.find(" when ");
      if (at == std::string::npos) at = clause.find(" while ");
      if (at == std::string::npos) {
        const bool otherwise = clause.ends_with(" otherwise");
        said.rest = textFailure(otherwise ? clause.substr(0, clause.size() - 10) : clause);
        continue;
      }
      const std::string phrase = clause.substr(at);
      const Failure failure = textFailure(clause.substr(0, at));
      const std::pair<const char*, HostAction> verbs[] = {{"opening", HostAction::OpenSource},
                                                          {"reading", HostAction::ReadSource},
                                                          {"creating", HostAction::CreateTarget},
                                                          {"writing", HostAction::WriteTarget}};
      for (const auto& [verb, action] : verbs)
        if (phrase.find(verb) != std::string::npos) said.named[action] = failure;
    }
  return said;
}

// README's table against the table itself: the text of every row the table
// has for these steps, of every step README names for a code, and of any
// other code.
TEST(Win32Failure, ReadmeSaysWhatTheTableDoes) {
  const testsupport::ReadmeSection section = testsupport::readmeSection("Windows error codes");
  ASSERT_FALSE(section.rows.empty()) << "README has no table of Windows error codes";
  std::map<unsigned long, CodeText> said;
  std::optional<CodeText> others;
  for (const std::vector<std::string>& row : section.rows) {
    ASSERT_EQ(row.size(), 2u) << row.front();
    if (row[0].starts_with("any other")) {
      others = codeText(row[1]);
      continue;
    }
    for (std::size_t open = row[0].find('('); open != std::string::npos;
         open = row[0].find('(', open + 1))
      said[std::stoul(row[0].substr(open + 1))] = codeText(row[1]);
  }
  ASSERT_TRUE(others.has_value()) << "README gives no text for any other code";

  std::set<unsigned long> tableCodes;
  for (const ErrorRow& row : win32Table())
    if (row.code) tableCodes.insert(*row.code);
  const auto readmeText = [&](HostAction action, unsigned long code) {
    const auto at = said.find(code);
    const CodeText& text = at != said.end() ? at->second : *others;
    if (text.named.count(action) != 0) return text.named.at(action);
    if (text.rest) return *text.rest;
    return others->named.at(action);
  };

  for (const HostAction action : TableSteps) {
    const auto mapped = [&](unsigned long code) {
      return std::string(failureText(win32Failure(action, code)));
    };
    ASSERT_EQ(others->named.count(action), 1u) << "any other code, step " << int(action);
    EXPECT_EQ(mapped(0x7FFFFFFF), failureText(others->named.at(action)))
        << "any other code, step " << int(action);
    for (const ErrorRow& row : win32Table()) {
      if (row.code && (!row.action || *row.action == action)) {
        EXPECT_EQ(mapped(*row.code), failureText(readmeText(action, *row.code)))
            << "error " << *row.code << ", step " << int(action);
      }
    }
    for (const auto& [code, text] : said) {
      EXPECT_EQ(tableCodes.count(code), 1u) << "README names error " << code << ", the table not";
      if (text.named.count(action) != 0) {
        EXPECT_EQ(mapped(code), failureText(text.named.at(action)))
            << "error " << code << ", step " << int(action);
      }
    }
  }
}

}  // namespace
}  // namespace defmorph::host
