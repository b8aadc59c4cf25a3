// The manual page is the full reference of the failures and README's table
// their summary: each must list every text the program can report, and no
// text it cannot.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "failure/run_failure.h"
#include "support/doc_tables.h"
#include "support/temp_directory.h"

namespace defmorph::failure {
namespace {

using Texts = std::set<std::string>;

// Every text failureText gives for a failure number; 0 numbers no failure,
// so its text is the one for a number without a failure.
Texts programTexts() {
  const std::string_view none = failureText(static_cast<Failure>(0));
  Texts texts;
  for (int number = 0; number <= 255; ++number) {
    const std::string_view text = failureText(static_cast<Failure>(number));
    if (text != none) texts.emplace(text);
  }
  return texts;
}

std::string unescapedRoff(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  for (std::size_t at; (at = text.find("\\-")) != std::string::npos;) text.replace(at, 2, "-");
  return text;
}

// The tags of the tagged paragraphs (.TP, then .B TEXT) of DIAGNOSTICS.
Texts manPageTexts(const std::string& page) {
  std::istringstream lines(page);
  Texts texts;
  bool inDiagnostics = false;
  bool tagNext = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(".SH ")) inDiagnostics = line == ".SH DIAGNOSTICS";
    if (!inDiagnostics) continue;
    if (tagNext && line.starts_with(".B ")) texts.insert(unescapedRoff(line.substr(3)));
    tagNext = line == ".TP";
  }
  return texts;
}

// The first cells of README's table of what each failure means.
Texts readmeTexts() {
  Texts texts;
  for (const auto& row :
       testsupport::docSection("README.md", "What each failure means, and what to do").rows)
    texts.insert(row.front());
  return texts;
}

TEST(DocumentedFailures, ManPageAndReadmeListEveryTextAndNoOther) {
  const Texts program = programTexts();
  EXPECT_EQ(manPageTexts(testsupport::readFile(DEFMORPH_SOURCE_ROOT "/docs/defmorph.1")), program);
  EXPECT_EQ(readmeTexts(), program);
}

}  // namespace
}  // namespace defmorph::failure
