#include "layout/change_line.h"

#include <cstdio>

#include "valuetext/shortest_text.h"

namespace defmorph::layout {
namespace {

std::string quoted(std::string_view value) {
  std::string text = "\"";
  text.append(value);
  return text += '"';
}

}  // namespace

std::string changeLine(const DerivedChange& change) {
  char element[8];
  std::snprintf(element, sizeof element, "E%03d", change.element);
  // A rule changes the slot of its element's kind only.
  const bool isString = change.stringBefore != change.stringAfter;
  const std::string before =
      isString ? quoted(change.stringBefore) : valuetext::shortestText(change.numberBefore);
  const std::string after =
      isString ? quoted(change.stringAfter) : valuetext::shortestText(change.numberAfter);
  std::string line = element;
  line.append(" ").append(change.rule).append(": ");
  return line.append(before).append(" -> ").append(after);
}

}  // namespace defmorph::layout
