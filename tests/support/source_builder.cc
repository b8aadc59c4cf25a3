/*
 * Turns the layout table into a source text, so tests follow layout changes. build() walks the
 * groups in order, takes each element's text from items or a default, then appends trailingList
 * and a final CRLF.
 */
#include "support/source_builder.h"

#include <cstdio>

#include "layout/source_layout.h"

namespace defmorph::testsupport {

std::string SourceBuilder::defaultItem(int element, bool isString) {
  char text[8];
  std::snprintf(text, sizeof text, isString ? "S%03d" : "%d", element);
  return text;
}

std::string SourceBuilder::build() const {
  const char* separator = shape == Shape::OneLine ? "," : "\r\n";
  std::string out;
  bool first = true;
  const auto add = [&](const std::string& item, bool groupStart) {
    // With GroupPerLine a comma joins elements inside a group and CRLF starts the next group; the
    // other shapes use one separator throughout.
    if (!first) out += (shape == Shape::GroupPerLine && !groupStart) ? "," : separator;
    out += item;
    first = false;
  };
  for (const layout::SourceGroup& group : layout::SourceLayout) {
    // Numbers restart from group.first, so a skipped group does not shift later elements.
    if ((group.flags & layout::Conditional) && !pelk) continue;
    int element = group.first;
    for (const char kind : group.kinds) {
      const auto set = items.find(element);
      std::string item = set != items.end() ? set->second : defaultItem(element, kind == 'S');
      if (element == 1 && set == items.end()) item = pelk ? "Site Pelk" : "Site";
      add(item, element == group.first);
      ++element;
    }
  }
  for (const std::string& entry : trailingList) add(entry, true);
  out += "\r\n";
  return out;
}

}  // namespace defmorph::testsupport
