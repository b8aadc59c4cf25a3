#include "batch/audit.h"

#include <cstdio>

#include "batch/json.h"
#include "valuetext/shortest_text.h"

namespace defmorph::batch {

ValueChange changeOf(const layout::DerivedChange& change) {
  char element[8];
  std::snprintf(element, sizeof element, "E%03d", change.element);
  const bool isString = change.stringBefore != change.stringAfter;
  const auto valueOf = [&](std::string_view text, float number) {
    return isString ? ChangedValue{true, std::string(text)}
                    : ChangedValue{false, valuetext::shortestText(number)};
  };
  return {std::string(change.rule), element, valueOf(change.stringBefore, change.numberBefore),
          valueOf(change.stringAfter, change.numberAfter)};
}

std::string shownValue(const ChangedValue& value) {
  if (!value.isString) return value.text;
  std::string shown;
  appendJsonString(shown, value.text);
  return shown;
}

}  // namespace defmorph::batch
