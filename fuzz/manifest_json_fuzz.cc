// The manifest's JSON on arbitrary bytes: as text, the reader takes it or
// refuses it without fault, and what it takes it reads the same again once
// written back; as a string's bytes, the writer's JSON reads back to the very
// bytes, whatever they are; as a manifest, every record it names writes back
// to a line that reads to the same record.
#include <cstdint>
#include <string>
#include <string_view>

#include "batch/json.h"
#include "batch/manifest.h"
#include "fuzz_check.h"

namespace defmorph::fuzz {
namespace {

// A value written back as JSON: strings through the writer, the rest as read.
void writeBack(std::string& out, const batch::JsonValue& value) {
  using Kind = batch::JsonValue::Kind;
  switch (value.kind) {
    case Kind::Null:
      out += "null";
      return;
    case Kind::False:
      out += "false";
      return;
    case Kind::True:
      out += "true";
      return;
    case Kind::Number:
      out += value.text;
      return;
    case Kind::String:
      batch::appendJsonString(out, value.text);
      return;
    case Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out += ',';
        writeBack(out, value.items[i]);
      }
      out += ']';
      return;
    case Kind::Object:
      out += '{';
      for (std::size_t i = 0; i < value.names.size(); ++i) {
        if (i > 0) out += ',';
        batch::appendJsonString(out, value.names[i]);
        out += ':';
        writeBack(out, value.items[i]);
      }
      out += '}';
      return;
  }
}

}  // namespace
}  // namespace defmorph::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace defmorph;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const auto value = batch::readJsonValue(bytes)) {
    std::string again;
    fuzz::writeBack(again, *value);
    const auto reread = batch::readJsonValue(again);
    FUZZ_CHECK(reread, "a value written back does not read: %s", again.c_str());
    std::string twice;
    fuzz::writeBack(twice, *reread);
    FUZZ_CHECK(twice == again, "a value reads otherwise once written back: %s", again.c_str());
  }

  std::string json;
  batch::appendJsonString(json, bytes);
  const auto string = batch::readJsonValue(json);
  FUZZ_CHECK(string && string->isString() && string->text == bytes,
             "a string does not read back to its bytes: %s", json.c_str());

  for (const auto& [path, earlier] : batch::readManifest(bytes)) {
    const std::string line = batch::manifestLine(earlier.record);
    const auto records = batch::readManifest(line);
    FUZZ_CHECK(records.size() == 1 && records.begin()->second.record == earlier.record,
               "a record does not read back: %s", line.c_str());
  }
  return 0;
}
