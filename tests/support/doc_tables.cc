#include "support/doc_tables.h"

#include <sstream>

#include "support/temp_directory.h"

namespace defmorph::testsupport {
namespace {

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// "| a | b |" -> {"a", "b"}
std::vector<std::string> cells(std::string_view line) {
  line.remove_prefix(1);
  if (line.ends_with('|')) line.remove_suffix(1);
  return splitTrimmed(line, "|");
}

}  // namespace

DocSection docSection(std::string_view document, std::string_view heading) {
  std::istringstream lines(readFile(std::string(DEFMORPH_SOURCE_ROOT "/") + std::string(document)));
  DocSection section;
  bool inSection = false;
  int tableLine = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("#")) {
      if (inSection) break;
      inSection = trimmed(line.substr(line.find_first_not_of('#'))) == heading;
      continue;
    }
    if (!inSection) continue;
    if (line.starts_with("|")) {
      // The header row and the rule under it.
      if (++tableLine > 2) section.rows.push_back(cells(line));
    } else if (tableLine > 0) {
      break;
    } else if (!line.empty()) {
      if (!section.prose.empty()) section.prose += ' ';
      section.prose += line;
    }
  }
  return section;
}

std::optional<failure::Failure> failureWithText(std::string_view text) {
  for (int number = 1; number <= 255; ++number) {
    const auto failure = static_cast<failure::Failure>(number);
    if (failure::failureText(failure) == text) return failure;
  }
  return std::nullopt;
}

std::vector<std::string> quotedNames(std::string_view text) {
  std::vector<std::string> names;
  for (std::size_t open = text.find('`'); open != std::string_view::npos;) {
    const std::size_t close = text.find('`', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(text.substr(open + 1, close - open - 1));
    open = text.find('`', close + 1);
  }
  return names;
}

std::vector<std::string> splitTrimmed(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(trimmed(text.substr(start, end - start)));
    if (end == std::string_view::npos) return pieces;
    start = end + separator.size();
  }
}

}  // namespace defmorph::testsupport
