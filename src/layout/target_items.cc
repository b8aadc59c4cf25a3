#include "layout/target_items.h"

#include "failure/run_failure.h"
#include "layout/derivations.h"
#include "valuetext/number_parse.h"

namespace defmorph::layout {
namespace {

constexpr int E155 = 155, E156 = 156, E157 = 157, E158 = 158, E159 = 159, E178 = 178;

std::string_view head(std::string_view text, std::size_t length) {
  return text.substr(0, std::min(text.size(), length));
}

void appendMarkedHead17(const SourceValues& values, std::string& out) {
  out.append(head(values.strings[E155], 17));
  out.push_back('\xFA');
}

}  // namespace

ItemValue textToDouble(const SourceValues& values, int element, std::string&) {
  return {{}, valuetext::parseNumberText(values.strings[element], valuetext::StringWindow)};
}

ItemValue markedHead17(const SourceValues& values, int, std::string& scratch) {
  scratch.clear();
  appendMarkedHead17(values, scratch);
  return {scratch};
}

ItemValue head7(const SourceValues& values, int, std::string&) {
  return {head(values.strings[E159], 7)};
}

ItemValue compositeR103(const SourceValues& values, int, std::string& scratch) {
  const std::string_view parts[] = {values.strings[E156], values.strings[E157],
                                    values.strings[E178], values.strings[E158],
                                    head(values.strings[E159], 7)};
  std::size_t length = head(values.strings[E155], 17).size() + 1;
  for (const std::string_view part : parts) length += part.size();
  if (length > JoinLimit) failure::raise(failure::Failure::IllegalFunctionCall);

  scratch.clear();
  scratch.reserve(length);
  appendMarkedHead17(values, scratch);
  for (const std::string_view part : parts) scratch.append(part);
  return {scratch};
}

ComputeItem computeFunction(Computed computed) {
  static constexpr ComputeItem Functions[] = {nullptr, textToDouble, markedHead17, head7,
                                              compositeR103};
  return Functions[static_cast<std::size_t>(computed)];
}

std::string_view constantText(ConstantText text) {
  static constexpr std::string_view Texts[] = {"", VersionMark, ClosingMark};
  return Texts[static_cast<std::size_t>(text)];
}

}  // namespace defmorph::layout
