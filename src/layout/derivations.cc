#include "layout/derivations.h"

#include "failure/run_failure.h"

namespace defmorph::layout {
namespace {

struct Derivation {
  void (*rule)(SourceValues&, int element, int reference);
  int element;
  int reference;
};

// In this order: the later rules never read what the earlier ones change.
constexpr Derivation Derivations[] = {
    {limitE030, 30, 0},
    {colonPrefix, 57, 59},
    {colonPrefix, 58, 59},
    {limitToE069, 132, 69},
    {limitToE069, 111, 69},
    {limitToE069, 164, 69},
    {defaultE107, 107, 168},
};

}  // namespace

void limitE030(SourceValues& values, int element, int) {
  if (values.numbers[element] > 99.0f) values.numbers[element] = 99.0f;
}

void colonPrefix(SourceValues& values, int element, int reference) {
  std::string& text = values.strings[element];
  if (text.find(':') != std::string::npos) return;
  const std::string& prefix = values.strings[reference];
  if (prefix.size() + text.size() > JoinLimit) failure::raise(failure::Failure::IllegalFunctionCall);
  text.insert(0, prefix);
}

void limitToE069(SourceValues& values, int element, int reference) {
  if (values.numbers[element] > values.numbers[reference])
    values.numbers[element] = values.numbers[reference];
}

void defaultE107(SourceValues& values, int element, int reference) {
  if (values.strings[reference].empty()) values.numbers[element] = 32767.0f;
}

void applyDerivations(SourceValues& values) {
  for (const Derivation& derivation : Derivations)
    derivation.rule(values, derivation.element, derivation.reference);
}

}  // namespace defmorph::layout
