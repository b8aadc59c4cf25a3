// The value reader over arbitrary bytes, taking items in a kind sequence
// drawn from the input until it raises. Every item is checked against a
// plain reference reader written here from the item rules, and against the
// reader's own promises: a string of at most 32,766 bytes without NUL, at
// least one byte taken per item, no descriptor misused or left open.
//
// Input: byte 0 gives the length of the kind pattern (1 to 32), bytes 1-4
// its bits (set: number, clear: string), used over and over; byte 5 the
// most bytes a host read hands back (0: all asked for). The rest is the
// file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "failure/run_failure.h"
#include "fuzz_check.h"
#include "support/memory_files.h"
#include "valuetext/number_parse.h"
#include "valuetext/value_reader.h"

namespace defmorph::fuzz {
namespace {

using failure::Failure;

constexpr std::size_t HeaderSize = 6;
constexpr std::size_t ItemLimit = 32766;
constexpr int EndOfData = -1;

// The item rules, one step at a time, over the whole file in memory.
class ReferenceReader {
 public:
  explicit ReferenceReader(std::string_view file)
      : bytes_(file.substr(0, std::min(file.size(), file.find('\x1A')))) {}

  enum class Kind { String, Number };

  // The item text, or the failure gathering it raises.
  std::optional<Failure> gather(Kind kind, std::string& text) {
    text.clear();
    int b = take();
    while (b == ' ') b = take();
    if (b == EndOfData) return Failure::InputPastEndOfFile;

    const bool quoted = kind == Kind::String && b == '"';
    if (quoted) {
      text += '"';
      b = take();
    }
    int ending = 0;
    while (ending == 0) {
      if (b == EndOfData) return std::nullopt;
      if (!quoted && b == '\r') {
        afterCarriageReturn();
        return std::nullopt;
      }
      if (!quoted && b == '\n') {
        if (kind == Kind::Number && !append(text, '\n')) return Failure::IllegalFunctionCall;
        b = take();
        if (b == '\r') b = take();
        continue;
      }
      if (b == 0) {
        b = take();
        continue;
      }
      if (quoted ? b == '"' : b == ',' || (kind == Kind::Number && b == ' ')) {
        ending = b;
        continue;
      }
      if (!append(text, static_cast<char>(b))) return Failure::IllegalFunctionCall;
      b = take();
    }
    if (ending == ',') return std::nullopt;
    b = take();
    while (b == ' ') b = take();
    if (b == EndOfData || b == ',') return std::nullopt;
    if (b == '\r')
      afterCarriageReturn();
    else
      --position_;
    return std::nullopt;
  }

  static std::string stringValue(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() &&
           (text[start] == ' ' || text[start] == '\t' || text[start] == '\n'))
      ++start;
    if (start < text.size() && text[start] == '"') {
      const std::size_t close = text.find('"', start + 1);
      return std::string(
          text.substr(start + 1, close == std::string_view::npos ? text.npos : close - start - 1));
    }
    std::size_t end = text.size();
    while (end > start && text[end - 1] == ' ') --end;
    return std::string(text.substr(start, end - start));
  }

  std::size_t position() const { return position_; }

 private:
  int take() {
    if (position_ >= bytes_.size()) return EndOfData;
    return static_cast<unsigned char>(bytes_[position_++]);
  }

  void afterCarriageReturn() {
    const int b = take();
    if (b != EndOfData && b != '\n') --position_;
  }

  static bool append(std::string& text, char byte) {
    if (text.size() == ItemLimit) return false;
    text += byte;
    return true;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

// The number an item text gives, as the product's own parse makes it: this
// target checks where items end, not how numbers are converted.
std::optional<Failure> numberOf(const std::string& text, float& value) {
  try {
    value = valuetext::roundToSingle(valuetext::parseNumberText(text, valuetext::ItemWindow));
    return std::nullopt;
  } catch (const failure::RunFailure& failure) {
    return failure.failure();
  }
}

void fuzzOne(const std::uint8_t* data, std::size_t size) {
  if (size < HeaderSize) return;
  const int patternLength = (data[0] & 31) + 1;
  std::uint32_t pattern;
  std::memcpy(&pattern, data + 1, sizeof pattern);
  const std::string_view file(reinterpret_cast<const char*>(data + HeaderSize), size - HeaderSize);

  testsupport::MemoryFiles files;
  files.files["SOURCE.DEF"] = std::string(file);
  files.readLimit = data[5];

  ReferenceReader reference(file);
  std::size_t items = 0;
  std::string text;
  {
    valuetext::ValueReader reader(files);
    reader.open("source.def");
    reader.beginGroup();
    for (;; ++items) {
      const bool number = ((pattern >> (items % static_cast<std::size_t>(patternLength))) & 1) != 0;
      std::optional<Failure> wanted = reference.gather(
          number ? ReferenceReader::Kind::Number : ReferenceReader::Kind::String, text);
      float wantedNumber = 0;
      if (!wanted && number) wanted = numberOf(text, wantedNumber);
      // Escaped only for a report: most items never need it.
      const auto shown = [&] { return escaped(std::string_view(text).substr(0, 200)); };
      try {
        if (number) {
          const float got = reader.readNumber();
          FUZZ_CHECK(!wanted, "item %zu (number, text \"%s\"): %a, expected %s", items,
                     shown().c_str(), static_cast<double>(got), failureName(*wanted).c_str());
          FUZZ_CHECK(std::memcmp(&got, &wantedNumber, sizeof got) == 0,
                     "item %zu (number, text \"%s\"): %a, expected %a", items, shown().c_str(),
                     static_cast<double>(got), static_cast<double>(wantedNumber));
        } else {
          const std::string got(reader.readString());
          FUZZ_CHECK(!wanted, "item %zu (string): \"%s\", expected %s", items, escaped(got).c_str(),
                     failureName(*wanted).c_str());
          FUZZ_CHECK(got.size() <= ItemLimit, "item %zu: a string of %zu bytes", items, got.size());
          FUZZ_CHECK(got.find('\0') == std::string::npos, "item %zu: a string holding NUL", items);
          const std::string expected = ReferenceReader::stringValue(text);
          FUZZ_CHECK(got == expected, "item %zu (string): \"%s\", expected \"%s\"", items,
                     escaped(got).c_str(), escaped(expected).c_str());
        }
      } catch (const failure::RunFailure& failure) {
        FUZZ_CHECK(wanted && failure.failure() == *wanted,
                   "item %zu (%s, text \"%s\"): raised %s, expected %s", items,
                   number ? "number" : "string", shown().c_str(),
                   failureName(failure.failure()).c_str(),
                   wanted ? failureName(*wanted).c_str() : "an item");
        break;
      }
      // Every item takes at least one byte for good, so the items are
      // bounded by the file and no kind sequence can keep the reader going.
      FUZZ_CHECK(items < file.size(), "item %zu from a file of %zu bytes", items, file.size());
    }
    reader.endGroup();
    reader.close();
    FUZZ_CHECK(!reader.isOpen(), "reader still open after close");
  }
  FUZZ_CHECK(files.openNow() == 0, "%d descriptors left open", files.openNow());
  FUZZ_CHECK(files.mostOpen() <= 1, "%d files open at once", files.mostOpen());
  FUZZ_CHECK(files.misuses() == 0, "%d calls on descriptors not open", files.misuses());
}

}  // namespace
}  // namespace defmorph::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  defmorph::fuzz::fuzzOne(data, size);
  return 0;
}
