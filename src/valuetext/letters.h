// Letters without regard to case, as names have always been compared: only
// the ASCII letters a-z have capitals; every other byte (digits, marks,
// bytes from 0x80 up) stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace defmorph::valuetext {

// 'a' -> 'A', 'z' -> 'Z', '1' -> '1', '\xE1' -> '\xE1'
constexpr char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "Conf.def" -> "CONF.DEF"
inline std::string upperCased(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upperCase(c);
  return result;
}

}  // namespace defmorph::valuetext
