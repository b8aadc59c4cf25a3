// Just enough JSON for the manifest: strings written from any bytes, and a
// line read back into its top-level members.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace defmorph::batch {

// Appends `bytes` as a JSON string. Valid UTF-8 is kept as it is; quotes,
// backslashes and control bytes are escaped; any other byte is written as
// the code point of its value, so that the text stays valid JSON.
//   a"b -> "a\"b"   tab -> "\t"   byte FF -> "\u00ff"
void appendJsonString(std::string& out, std::string_view bytes);

// True when `bytes` is valid UTF-8, which appendJsonString keeps unchanged.
bool isUtf8(std::string_view bytes);

// Lower-case hexadecimal of every byte, for names that are not UTF-8.
std::string hexOf(std::string_view bytes);
// The bytes of hexOf's text; nullopt for text that is not such.
std::optional<std::string> bytesOfHex(std::string_view hex);

// A top-level member of a JSON object: a string's value (unescaped), or the
// text of anything else as it stands ("12", "true", "null", "[...]").
struct JsonMember {
  bool isString = false;
  std::string value;
};
using JsonObject = std::map<std::string, JsonMember, std::less<>>;

// The members of the one JSON object on `line`; nullopt when the line is
// not one whole object (as a line cut off in the middle is not).
std::optional<JsonObject> readJsonObject(std::string_view line);

}  // namespace defmorph::batch
