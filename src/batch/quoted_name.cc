#include "batch/quoted_name.h"

#include <cstdio>
#include <vector>

#include "batch/utf8.h"

namespace defmorph::batch {
namespace {

// What one character of a name asks of the quoting. "Plain" needs none;
// "special" needs the name quoted; "escape" needs $'...'. `mild` marks the
// characters that double quotes take as they are, which decides between
// "it's" and 'it'\''s'.
enum class Need { Plain, Special, Quote, Escape };

struct Character {
  std::size_t size;
  Need need;
  bool mild;
};

// The characters that are printable UTF-8 yet none of the controls or
// separators a terminal acts on.
bool printable(char32_t point) {
  if (point < 0x20 || (point >= 0x7F && point < 0xA0)) return false;
  if (point == 0x2028 || point == 0x2029) return false;
  if (point >= 0xFDD0 && point <= 0xFDEF) return false;
  return (point & 0xFFFE) != 0xFFFE;
}

Character characterAt(std::string_view name, std::size_t at) {
  char32_t point = 0;
  const std::size_t size = utf8Sequence(name, at, point);
  if (size == 0) return {1, Need::Escape, false};
  if (size > 1) return {size, printable(point) ? Need::Plain : Need::Escape, printable(point)};
  const char c = name[at];
  if (!printable(point)) return {1, Need::Escape, false};
  switch (c) {
    case '\'':
      return {1, Need::Quote, true};
    case ' ':
      return {1, Need::Special, true};
    case '#':
    case '~':
      // Special only where a word starts.
      return at == 0 ? Character{1, Need::Special, true} : Character{1, Need::Plain, false};
    case '{':
    case '}':
      // Special only alone.
      return name.size() == 1 ? Character{1, Need::Special, true}
                              : Character{1, Need::Plain, false};
    case '!':
    case '"':
    case '$':
    case '&':
    case '(':
    case ')':
    case '*':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case '^':
    case '`':
    case '|':
      return {1, Need::Special, false};
    default:
      return {1, Need::Plain, true};
  }
}

void appendEscape(std::string& out, unsigned char byte) {
  constexpr struct {
    unsigned char byte;
    char letter;
  } Letters[] = {{'\a', 'a'}, {'\b', 'b'}, {'\f', 'f'}, {'\n', 'n'},
                 {'\r', 'r'}, {'\t', 't'}, {'\v', 'v'}};
  out += '\\';
  for (const auto& known : Letters)
    if (known.byte == byte) {
      out += known.letter;
      return;
    }
  char octal[4];
  std::snprintf(octal, sizeof octal, "%03o", byte);
  out += octal;
}

}  // namespace

std::string quotedName(std::string_view name) {
  std::vector<Character> characters;
  bool quoting = false, escapes = false, quote = false, mild = true;
  for (std::size_t at = 0; at < name.size();) {
    const Character c = characterAt(name, at);
    characters.push_back(c);
    quoting |= c.need != Need::Plain;
    escapes |= c.need == Need::Escape;
    quote |= c.need == Need::Quote;
    mild &= c.mild;
    at += c.size;
  }
  if (!quoting) return std::string(name);
  if (quote && mild && !escapes) return "\"" + std::string(name) + "\"";

  std::string out = "'";
  bool inEscape = false;  // within $'...'
  std::size_t at = 0;
  for (const Character& c : characters) {
    const std::string_view bytes = name.substr(at, c.size);
    at += c.size;
    if (c.need == Need::Escape) {
      if (!inEscape) out += "'$'";
      inEscape = true;
      for (const char byte : bytes) appendEscape(out, static_cast<unsigned char>(byte));
      continue;
    }
    if (c.need == Need::Quote) {
      // Out of the quotes, an escaped quote, and back in.
      out += "'\\''";
      inEscape = false;
      continue;
    }
    if (inEscape) out += "''";
    inEscape = false;
    out += bytes;
  }
  out += '\'';
  return out;
}

}  // namespace defmorph::batch
