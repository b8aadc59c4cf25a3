// The sources whose every prefix the truncation tests convert, and what a
// conversion of each prefix must give, worked out from the model.
#pragma once

#include <string>
#include <vector>

#include "support/fault_model.h"
#include "support/fixtures.h"
#include "support/run_harness.h"
#include "support/source_builder.h"

namespace defmorph::testsupport {

// A source without the "Pelk" suffix, in the corners of the item rules the
// model follows: quotes around commas and line ends, blanks around items,
// empty items, a lone CR, a two-digit list count and items after the list.
inline std::string plainSource() {
  SourceBuilder builder;
  builder.pelk = false;
  builder.items[2] = "\"a, b\r\nc\"";
  builder.items[3] = "  padded  ";
  builder.items[4] = "\"\"";
  builder.items[5] = "";
  builder.items[7] = "  -1.5E3";
  builder.items[9] = "&H1F";
  builder.items[12] = "7 ";
  builder.items[19] = "\"quoted\"  ";
  builder.items[252] = "12";
  builder.trailingList = {
      "one",   "\"two, three\"", "",     " four ", "5",      "six",
      "seven", "eight",          "nine", "ten",    "eleven", "twelve and last  "};
  std::string source = builder.build();
  const std::size_t groupFour = source.find("\r\n10,11\r\n") + 7;
  source.erase(groupFour + 1, 1);  // E011 ends at a CR alone
  return source + "surplus,items\r\n";
}

struct Subject {
  std::string name;
  std::string source;
  std::string target;      // the conversion of the whole source
  std::size_t lastStart;   // first byte of the last item taken
  std::size_t lastRecord;  // where the target's last record begins
};

inline Subject subject(std::string name, std::string source) {
  Subject s{std::move(name), std::move(source), {}, 0, 0};
  const SourceModel model = modelSource(s.source);
  EXPECT_TRUE(model.complete()) << s.name;
  const RunResult result = conversionOf(s.source);
  EXPECT_EQ(result.status, 0) << s.name << result.report;
  s.target = result.target;
  s.lastStart = model.items.back().start;
  s.lastRecord = s.target.size() - (model.items.back().value.size() + 4);
  return s;
}

inline const std::vector<Subject>& subjects() {
  static const std::vector<Subject> all{
      subject("sample", sampleSource()),
      subject("plain", plainSource()),
  };
  return all;
}

// What the prefix of `length` bytes must give: a report, or a target whose
// last list record holds the last item as far as the prefix has it.
struct Expected {
  bool fails;
  std::string report;
  std::string target;
};

inline Expected expectedFor(const Subject& s, std::size_t length) {
  const SourceModel model = modelSource(std::string_view(s.source).substr(0, length));
  // The model agrees with the plain rule: complete once the last item begins.
  EXPECT_EQ(model.complete(), length > s.lastStart) << s.name << " prefix " << length;
  if (!model.complete())
    return {true, reportLine("Input past end of file", model.missing), OldTarget};
  return {false, "", s.target.substr(0, s.lastRecord) + '"' + model.items.back().value + "\"\r\n"};
}

// Every `stride`-th length from 0 to the whole source, with both sides of
// the boundary and the last item cut within itself.
inline std::vector<std::size_t> prefixLengths(const Subject& s, std::size_t stride) {
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length < s.source.size(); length += stride)
    lengths.push_back(length);
  for (const std::size_t length : {s.source.size(), s.lastStart, s.lastStart + 1, s.lastStart + 3})
    lengths.push_back(length);
  return lengths;
}

}  // namespace defmorph::testsupport
