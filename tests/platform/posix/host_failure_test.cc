#include "platform/posix/host_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "support/doc_tables.h"

namespace defmorph::platform {
namespace {

using failure::Failure;
using host::HostAction;

// What docs/error-codes.md says of one step: the codes it names, and any other code.
struct StepText {
  std::map<int, Failure> named;
  std::optional<Failure> other;
};

Failure textFailure(const std::string& text) {
  const std::optional<Failure> failure = testsupport::failureWithText(text);
  if (!failure) ADD_FAILURE() << "The doc gives \"" << text << "\", which is no failure's text";
  return failure.value_or(Failure::DeviceIoError);
}

int errnoNamed(const std::string& name) {
  static const std::map<std::string, int> values = {
      {"EACCES", EACCES},
      {"EAGAIN", EAGAIN},
      {"EBADF", EBADF},
      {"EBUSY", EBUSY},
      {"EDQUOT", EDQUOT},
      {"EFBIG", EFBIG},
      {"EIO", EIO},
      {"EISDIR", EISDIR},
      {"ELOOP", ELOOP},
      {"EMEDIUMTYPE", EMEDIUMTYPE},
      {"EMFILE", EMFILE},
      {"ENFILE", ENFILE},
      {"ENODEV", ENODEV},
      {"ENOENT", ENOENT},
      {"ENOMEDIUM", ENOMEDIUM},
      {"ENOMEM", ENOMEM},
      {"ENOSPC", ENOSPC},
      {"ENOTDIR", ENOTDIR},
      {"ENXIO", ENXIO},
      {"EPERM", EPERM},
      {"EROFS", EROFS},
      {"ESTALE", ESTALE},
      {"ETXTBSY", ETXTBSY},
  };
  const auto at = values.find(name);
  if (at == values.end())
    ADD_FAILURE() << "The doc names " << name << ", an errno value unknown here";
  return at != values.end() ? at->second : 0;
}

// "`ENOTDIR`: Path not found; `EACCES`, `EPERM`: Path/File access error; any other
// (`ENOENT` among them): File not found"
StepText stepText(const std::string& cell) {
  StepText step;
  for (const std::string& clause : testsupport::splitTrimmed(cell, "; ")) {
    const std::size_t colon = clause.rfind(": ");
    const std::string codes = clause.substr(0, colon);
    const Failure failure = textFailure(clause.substr(colon + 2));
    if (codes.starts_with("any")) step.other = failure;
    for (const std::string& name : testsupport::quotedNames(codes))
      step.named[errnoNamed(name)] = failure;
  }
  return step;
}

// "... comes first: `ENOMEDIUM` gives Disk not ready, `ENXIO` and `ENODEV` Device I/O error."
std::map<int, Failure> driveStateText(const std::string& prose) {
  std::map<int, Failure> named;
  const std::size_t start = prose.find("comes first: ");
  if (start == std::string::npos) return named;
  const std::size_t end = prose.find('.', start);
  const std::string list = prose.substr(start + 13, end - start - 13);
  for (const std::string& clause : testsupport::splitTrimmed(list, ", ")) {
    std::string text = clause.substr(clause.rfind('`') + 1);
    text = testsupport::splitTrimmed(text, "gives ").back();
    for (const std::string& name : testsupport::quotedNames(clause))
      named[errnoNamed(name)] = textFailure(text);
  }
  return named;
}

// Every code the table or docs/error-codes.md names, and one neither does,
// gives in each step the text the doc's table gives it there.
TEST(HostFailure, ErrorCodesDocSaysWhatTheTableDoes) {
  const testsupport::DocSection section =
      testsupport::docSection("docs/error-codes.md", "Linux error codes");
  const std::map<std::string, host::HostAction> steps = {
      {"opening the source", host::HostAction::OpenSource},
      {"reading the source", host::HostAction::ReadSource},
      {"creating XOLT-PC.NEW", host::HostAction::CreateTarget},
      {"writing XOLT-PC.NEW, its cut and its write-back", host::HostAction::WriteTarget},
      {"closing XOLT-PC.NEW", host::HostAction::CloseTarget},
      {"reading the current directory", host::HostAction::FindDirectory},
  };
  // The drive's state comes first in every step but these two.
  const std::map<int, Failure> driveState = driveStateText(section.prose);
  EXPECT_FALSE(driveState.empty()) << "The doc tells nothing of the drive's state";
  const auto drivesFirst = [](host::HostAction action) {
    return action != host::HostAction::CloseTarget && action != host::HostAction::FindDirectory;
  };

  std::set<int> codes = {4095};
  for (const host::ErrorRow& row : errnoTable())
    if (row.code) codes.insert(static_cast<int>(*row.code));
  for (const auto& [code, failure] : driveState) codes.insert(code);
  std::map<host::HostAction, StepText> said;
  for (const std::vector<std::string>& row : section.rows) {
    ASSERT_EQ(row.size(), 2u) << row.front();
    const auto step = steps.find(row[0]);
    if (step == steps.end()) {
      ADD_FAILURE() << "The doc's step \"" << row[0] << "\" is none of the program's";
      continue;
    }
    said[step->second] = stepText(row[1]);
    for (const auto& [code, failure] : said[step->second].named) codes.insert(code);
  }

  for (const auto& [name, action] : steps) {
    const StepText& step = said[action];
    ASSERT_TRUE(step.other.has_value()) << "The doc gives no text for any other code " << name;
    for (const int code : codes) {
      Failure expected = *step.other;
      if (drivesFirst(action) && driveState.count(code) != 0)
        expected = driveState.at(code);
      else if (step.named.count(code) != 0)
        expected = step.named.at(code);
      EXPECT_EQ(failureText(errnoFailure(action, code)), failureText(expected))
          << name << ", errno " << code;
    }
  }
}

}  // namespace
}  // namespace defmorph::platform
