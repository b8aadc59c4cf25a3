#include "support/fault_model.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "layout/source_layout.h"
#include "support/source_builder.h"
#include "valuetext/value_reader.h"
#include "valuetext/value_writer.h"

namespace defmorph::testsupport {

std::vector<int> sampleOf(int count, int stride) {
  std::vector<int> ks;
  const int step = Sanitized ? stride : 1;
  for (int k = 1; k <= count; k += step) ks.push_back(k);
  if (count > 0 && ks.back() != count) ks.push_back(count);
  return ks;
}

int countLineEnds(std::string_view bytes) {
  int count = 0;
  for (std::size_t at = bytes.find("\r\n"); at != std::string_view::npos;
       at = bytes.find("\r\n", at + 2))
    ++count;
  return count;
}

std::string reportLine(std::string_view text, const ReportPlace& place) {
  return "\r\n" + std::string(text) + " in line " + std::to_string(place.step) +
         " of module DEFMORPH at address " + place.address + "\r\n";
}

namespace {

constexpr std::size_t ReadBlock = valuetext::ValueReader::BlockSize;
constexpr std::size_t WriteBuffer = valuetext::ValueWriter::BufferSize;

// Takes one item from `at`, as a string or a number; false when nothing but
// spaces is left.
bool takeItem(std::string_view s, bool isString, std::size_t& at, SourceItem& item) {
  const std::size_t n = s.size();
  std::size_t p = at;
  while (p < n && s[p] == ' ') ++p;
  if (p == n) return false;
  item.start = p;

  std::size_t end;  // the byte after the item's text: its ending byte or n
  bool passSpaces = false;
  if (isString && s[p] == '"') {
    const std::size_t close = s.find('"', p + 1);
    end = close == std::string_view::npos ? n : close;
    item.value = std::string(s.substr(p + 1, end - p - 1));
    passSpaces = end < n;
    if (passSpaces) ++end;
  } else {
    end = p;
    while (end < n && s[end] != ',' && s[end] != '\r' && !(!isString && s[end] == ' ')) ++end;
    std::string_view text = s.substr(p, end - p);
    if (isString) text = text.substr(0, text.find_last_not_of(' ') + 1);
    item.value = std::string(text);
    if (end < n && s[end] == ' ') {
      passSpaces = true;
      ++end;
    }
  }
  if (passSpaces)
    while (end < n && s[end] == ' ') ++end;

  // `end` is now the first byte looked at after the item's own bytes.
  if (end == n) {
    item.reach = at = n + 1;  // met the end of data
  } else if (s[end] == ',') {
    item.reach = at = end + 1;
  } else if (s[end] == '\r') {
    const std::size_t after = end + 1;
    if (after == n) {
      item.reach = at = n + 1;
    } else if (s[after] == '\n') {
      item.reach = at = after + 1;
    } else {
      item.reach = after + 1;  // looked at and given back
      at = after;
    }
  } else {
    item.reach = end + 1;  // given back after a space or a closing quote
    at = end;
  }
  if (at > n) at = n;
  return true;
}

}  // namespace

SourceModel modelSource(std::string_view source) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char byte = source[i];
    if ((byte == '\n' && (i == 0 || source[i - 1] != '\r')) || byte == '\t' || byte == '\0' ||
        byte == '\x1A')
      throw std::invalid_argument("the model takes no LF alone, tab, NUL or end mark");
  }
  SourceModel model;
  std::size_t at = 0;
  bool pelk = true;
  bool ended = false;
  const auto take = [&](bool isString, ReportPlace place) {
    ++model.needed;
    if (ended) return;
    SourceItem item;
    item.place = std::move(place);
    if (!takeItem(source, isString, at, item)) {
      ended = true;
      model.missing = std::move(item.place);
      return;
    }
    model.items.push_back(std::move(item));
  };

  int count = 0;
  for (const layout::SourceGroup& group : layout::SourceLayout) {
    if ((group.flags & layout::Conditional) && !pelk) continue;
    int element = group.first;
    for (const char kind : group.kinds) {
      take(kind == 'S', {static_cast<unsigned>(element), "2000:0020"});
      if (element == 1) pelk = !ended && model.items[0].value.ends_with("Pelk");
      if (element == layout::TrailingListCount && !ended) {
        const double value = std::strtod(model.items.back().value.c_str(), nullptr);
        count = value >= 1 && value <= 99 ? static_cast<int>(value) : 0;
      }
      ++element;
    }
  }
  for (int entry = 1; entry <= count; ++entry)
    take(true, {static_cast<unsigned>(500 + entry), "2000:0030"});
  return model;
}

std::vector<std::size_t> SourceModel::readOffsets(std::size_t size) const {
  std::vector<std::size_t> offsets;
  const std::size_t reached = items.empty() ? 0 : items.back().reach;
  for (std::size_t offset = 0; offset < std::min(reached, size); offset += ReadBlock)
    offsets.push_back(offset);
  if (reached > size) offsets.push_back(size);
  return offsets;
}

const SourceItem& SourceModel::takerOf(std::size_t offset) const {
  for (const SourceItem& item : items)
    if (item.reach > offset) return item;
  throw std::out_of_range("no item takes that byte");
}

ReportPlace writingPlace(std::string_view target, std::size_t offset) {
  const auto record =
      1 + static_cast<unsigned>(std::count(target.begin(), target.begin() + offset, '\n'));
  if (record <= 112) return {1000 + record, "3000:0030"};
  return {1500 + record - 112, "3000:0040"};
}

std::vector<HandOver> handOvers(std::string_view target, const std::vector<std::size_t>& sizes) {
  std::vector<HandOver> result;
  std::size_t begin = 0;
  for (const std::size_t size : sizes) {
    const std::size_t end = begin + size;
    result.push_back(
        {begin, end, size < WriteBuffer ? ClosingTarget : writingPlace(target, end - 1)});
    begin = end;
  }
  return result;
}

std::string largeSource() {
  SourceBuilder builder;
  const auto text = [](std::size_t length, char letter) { return std::string(length, letter); };
  // Lengths around one and two buffers, so that hand-overs fall inside
  // strings, right at their ends and through the direct path.
  builder.items[2] = text(511, 'a');
  builder.items[3] = text(512, 'b');
  builder.items[4] = text(1023, 'c');
  builder.items[5] = text(5000, 'd');
  builder.items[33] = "\"" + text(700, 'e') + ", quoted\"";
  builder.items[252] = "99";
  for (int entry = 1; entry <= 99; ++entry)
    builder.trailingList.push_back(
        text(static_cast<std::size_t>(entry * 89 % 1100), 'k' + entry % 10));
  return builder.build();
}

}  // namespace defmorph::testsupport
