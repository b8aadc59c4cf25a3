// The manifest's JSON, strictly: text written from any bytes and read back
// to the very same bytes, and nothing read that is not JSON (RFC 8259).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace defmorph::batch {

// Appends `bytes` as a JSON string. UTF-8 is kept as it is; quotes,
// backslashes and control bytes are escaped; a byte that is no part of
// UTF-8 is written as the escape of the lone surrogate U+DC80 to U+DCFF
// that stands for it (as Python's "surrogateescape" reads file names), so
// that two names of other bytes never give the same text, and
// readJsonValue() gives the bytes back.
//   a"b -> "a\"b"   tab -> "\t"   byte FF -> "\udcff"   é -> "é"
void appendJsonString(std::string& out, std::string_view bytes);

// True when `bytes` is valid UTF-8, which appendJsonString keeps unchanged.
bool isUtf8(std::string_view bytes);

// Lower-case hexadecimal of every byte, the twin of a string that is not
// UTF-8, for readers that take each escape above as U+FFFD.
std::string hexOf(std::string_view bytes);
// The bytes of hexOf's text; nullopt for text that is not such.
std::optional<std::string> bytesOfHex(std::string_view hex);

struct JsonValue {
  enum class Kind { Null, False, True, Number, String, Array, Object };
  Kind kind = Kind::Null;
  // A number's text as it stands, or a string's bytes.
  std::string text;
  // An array's items, or an object's members' values, in their order; an
  // object's names beside them, no name twice.
  std::vector<JsonValue> items;
  std::vector<std::string> names;

  // The member `name` of an object, or null.
  const JsonValue* member(std::string_view name) const;
  bool isString() const { return kind == Kind::String; }
};

// The one JSON value `text` holds, blanks around it allowed; nullopt for
// anything else: a word that is not true, false or null, two values side by
// side, a control byte or a byte that is not UTF-8 inside a string, a
// surrogate escape that pairs with nothing and stands for no byte, a
// member named twice, nesting deeper than 64.
std::optional<JsonValue> readJsonValue(std::string_view text);

}  // namespace defmorph::batch
