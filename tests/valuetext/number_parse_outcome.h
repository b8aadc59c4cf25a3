// What parsing a number's text gives, compared bit for bit, and a table of
// such cases checked in one loop: shared by the tests of the number's value
// and of the type it is read into.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "failure/run_failure.h"
#include "valuetext/number_parse.h"

namespace defmorph::testsupport {

// A value, compared bit for bit so that -0 and 0 differ, or a failure.
template <typename Number>
struct Outcome {
  Outcome(Number v) : value(v) {}
  Outcome(failure::Failure f) : failure(f) {}
  Number value = 0;
  std::optional<failure::Failure> failure;
};

template <typename Number>
bool operator==(const Outcome<Number>& a, const Outcome<Number>& b) {
  if (a.failure || b.failure) return a.failure == b.failure;
  return std::bit_cast<std::uint64_t>(static_cast<double>(a.value)) ==
         std::bit_cast<std::uint64_t>(static_cast<double>(b.value));
}

template <typename Number>
std::ostream& operator<<(std::ostream& out, const Outcome<Number>& o) {
  if (o.failure) return out << "failure " << static_cast<int>(*o.failure);
  char text[64];
  std::snprintf(text, sizeof text, "%a (%.17g)", static_cast<double>(o.value),
                static_cast<double>(o.value));
  return out << text;
}

// The text with its blanks and line ends spelled out, for a failed case.
inline std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case ' ':
        out += "SP";
        break;
      case '\t':
        out += "TAB";
        break;
      case '\n':
        out += "LF";
        break;
      case '\r':
        out += "CR";
        break;
      default:
        out += c;
        continue;
    }
  }
  return '"' + out + '"';
}

inline Outcome<double> parsed(std::string_view text, std::size_t window) {
  try {
    return valuetext::parseNumberText(text, window);
  } catch (const failure::RunFailure& failure) {
    return failure.failure();
  }
}

// A number item: parsed in the item window, then rounded to single.
inline Outcome<float> readAsItem(std::string_view text) {
  try {
    return valuetext::roundToSingle(valuetext::parseNumberText(text, valuetext::ItemWindow));
  } catch (const failure::RunFailure& failure) {
    return failure.failure();
  }
}

// Text parsed in a window of `window` bytes, and what it must give.
struct ParseCase {
  std::string_view text;
  Outcome<double> expected;
  std::size_t window = valuetext::ItemWindow;
};

inline void expectCases(std::initializer_list<ParseCase> cases) {
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parsed(c.text, c.window), c.expected) << shown(c.text) << " window " << c.window;
  }
}

}  // namespace defmorph::testsupport
