// The user's docs as tests read them, so that what they say about the
// program is held against the program itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure/run_failure.h"

namespace defmorph::testsupport {

struct DocSection {
  // The paragraphs between the heading and the first table, as one line.
  std::string prose;
  // The cells of each row of that table below its header, trimmed.
  std::vector<std::vector<std::string>> rows;
};

// The section of `document` (a path from the source root, "README.md")
// whose heading is `heading` (without the #s); empty when there is none.
DocSection docSection(std::string_view document, std::string_view heading);

// The failure whose text is `text`, if any.
std::optional<failure::Failure> failureWithText(std::string_view text);

// The names in backquotes in `text`, in order: "`EIO`: Device fault" -> {"EIO"}.
std::vector<std::string> quotedNames(std::string_view text);

// `text` cut at each `separator`, each piece trimmed of blanks.
std::vector<std::string> splitTrimmed(std::string_view text, std::string_view separator);

}  // namespace defmorph::testsupport
