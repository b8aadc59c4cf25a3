#include "layout/derivations.h"

#include "failure/run_failure.h"

namespace defmorph::layout {
namespace {

constexpr int E030 = 30, E059 = 59, E069 = 69, E107 = 107, E168 = 168;

// In this order: the later rules never read what the earlier ones change.
constexpr void (*Derivations[])(SourceValues&) = {
    limitE030,
    [](SourceValues& values) { colonPrefix(values, 57); },
    [](SourceValues& values) { colonPrefix(values, 58); },
    [](SourceValues& values) { limitToE069(values, 132); },
    [](SourceValues& values) { limitToE069(values, 111); },
    [](SourceValues& values) { limitToE069(values, 164); },
    defaultE107,
};

}  // namespace

void limitE030(SourceValues& values) {
  if (values.numbers[E030] > 99.0f) values.numbers[E030] = 99.0f;
}

void colonPrefix(SourceValues& values, int element) {
  valuetext::ValueString& text = values.strings[element];
  if (text.find(':') != text.npos) return;
  const valuetext::ValueString& prefix = values.strings[E059];
  if (prefix.size() + text.size() > JoinLimit)
    failure::raise(failure::Failure::IllegalFunctionCall);
  text.insert(0, prefix);
}

void limitToE069(SourceValues& values, int element) {
  if (values.numbers[element] > values.numbers[E069])
    values.numbers[element] = values.numbers[E069];
}

void defaultE107(SourceValues& values) {
  if (values.strings[E168].empty()) values.numbers[E107] = 32767.0f;
}

void applyDerivations(SourceValues& values) {
  for (const auto rule : Derivations) rule(values);
}

}  // namespace defmorph::layout
