#include "layout/derivations.h"

#include "failure/run_failure.h"

namespace defmorph::layout {
namespace {

constexpr int E030 = 30, E059 = 59, E069 = 69, E107 = 107, E168 = 168;

struct Derivation {
  std::string_view rule;
  int element;  // the one element the rule may change
  void (*apply)(SourceValues&, int element);
};

// In this order: the later rules never read what the earlier ones change.
constexpr Derivation Derivations[] = {
    {"LimitE030", E030, [](SourceValues& values, int) { limitE030(values); }},
    {"ColonPrefix", 57, colonPrefix},
    {"ColonPrefix", 58, colonPrefix},
    {"LimitToE069", 132, limitToE069},
    {"LimitToE069", 111, limitToE069},
    {"LimitToE069", 164, limitToE069},
    {"DefaultE107", E107, [](SourceValues& values, int) { defaultE107(values); }},
};

}  // namespace

void limitE030(SourceValues& values) {
  if (values.numbers[E030] > 99.0f) values.numbers[E030] = 99.0f;
}

void colonPrefix(SourceValues& values, int element) {
  valuetext::ValueText& text = values.strings[element];
  if (text.view().find(':') != std::string_view::npos) return;
  const valuetext::ValueText& prefix = values.strings[E059];
  if (prefix.size() + text.size() > JoinLimit)
    failure::raise(failure::Failure::IllegalFunctionCall);
  text.prepend(prefix);
}

void limitToE069(SourceValues& values, int element) {
  if (values.numbers[element] > values.numbers[E069])
    values.numbers[element] = values.numbers[E069];
}

void defaultE107(SourceValues& values) {
  if (values.strings[E168].empty()) values.numbers[E107] = 32767.0f;
}

void applyDerivations(SourceValues& values) {
  for (const Derivation& derivation : Derivations) derivation.apply(values, derivation.element);
}

void applyDerivations(SourceValues& values,
                      const std::function<void(const DerivedChange&)>& observe) {
  for (const Derivation& derivation : Derivations) {
    const int element = derivation.element;
    const valuetext::ValueText stringBefore = values.strings[element];
    const float numberBefore = values.numbers[element];
    derivation.apply(values, element);
    const float numberAfter = values.numbers[element];
    if (values.strings[element] == stringBefore && numberAfter == numberBefore) continue;
    observe({derivation.rule, element, stringBefore, values.strings[element], numberBefore,
             numberAfter});
  }
}

}  // namespace defmorph::layout
