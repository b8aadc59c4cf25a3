#include "batch/manifest.h"

#include <charconv>

#include "batch/json.h"

namespace defmorph::batch {
namespace {

constexpr std::string_view OutcomeNames[] = {"converted", "failed", "skipped", "interrupted"};

void member(std::string& line, std::string_view name) {
  line += line.size() > 1 ? ",\"" : "\"";
  line += name;
  line += "\":";
}

void stringMember(std::string& line, std::string_view name, std::string_view value) {
  member(line, name);
  appendJsonString(line, value);
}

template <typename Number>
void numberMember(std::string& line, std::string_view name, const std::optional<Number>& value) {
  member(line, name);
  line += value ? std::to_string(*value) : "null";
}

void optionalString(std::string& line, std::string_view name, std::string_view value) {
  if (value.empty()) {
    member(line, name);
    line += "null";
  } else {
    stringMember(line, name, value);
  }
}

std::optional<std::size_t> sizeOf(const JsonObject& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || found->second.isString) return std::nullopt;
  std::size_t value = 0;
  const std::string& text = found->second.value;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string stringOf(const JsonObject& object, std::string_view name) {
  const auto found = object.find(name);
  return found != object.end() && found->second.isString ? found->second.value : "";
}

}  // namespace

std::string_view outcomeName(Outcome outcome) { return OutcomeNames[static_cast<int>(outcome)]; }

void takeReport(SourceRecord& record, std::string_view report) {
  record.report = report;
  constexpr std::string_view Marker = " in line ";
  const std::size_t at = report.rfind(Marker);
  unsigned line = 0;
  if (at != report.npos) {
    const char* digits = report.data() + at + Marker.size();
    if (std::from_chars(digits, report.data() + report.size(), line).ec == std::errc()) {
      record.failure = report.substr(0, at);
      record.failureLine = line;
      return;
    }
  }
  record.failure = report.empty() ? "no report" : report;
}

std::string manifestLine(const SourceRecord& record) {
  std::string line = "{";
  stringMember(line, "path", record.path);
  // A name that is not UTF-8 cannot pass through JSON unchanged.
  if (!isUtf8(record.path)) stringMember(line, "path_hex", hexOf(record.path));
  numberMember(line, "source_bytes", record.sourceBytes);
  optionalString(line, "source_sha256", record.sourceSha256);
  stringMember(line, "outcome", outcomeName(record.outcome));
  numberMember(line, "exit_status", record.exitStatus);
  optionalString(line, "failure", record.failure);
  numberMember(line, "failure_line", record.failureLine);
  optionalString(line, "report", record.report);
  numberMember(line, "target_bytes", record.targetBytes);
  optionalString(line, "target_sha256", record.targetSha256);
  member(line, "changes");
  line += '[';
  for (const ValueChange& change : record.changes) {
    if (line.back() != '[') line += ',';
    line += "{\"rule\":\"" + change.rule + "\",\"element\":\"" + change.element +
            "\",\"before\":" + change.before + ",\"after\":" + change.after + "}";
  }
  line += "]}\n";
  return line;
}

std::string runLine(const RunTotals& totals) {
  std::string line = "{";
  stringMember(line, "run", totals.interrupted ? "interrupted" : "finished");
  const std::pair<std::string_view, std::size_t> counts[] = {
      {"sources", totals.sources},
      {"converted", totals.converted},
      {"failed", totals.failed},
      {"skipped", totals.skipped},
      {"interrupted", totals.interruptedSources},
      {"not_started", totals.notStarted},
      {"changed", totals.changed},
  };
  for (const auto& [name, count] : counts) numberMember(line, name, std::optional(count));
  numberMember(line, "exit_status", std::optional(totals.exitStatus));
  line += "}\n";
  return line;
}

std::map<std::string, std::optional<EarlierConversion>> readManifest(std::string_view text) {
  std::map<std::string, std::optional<EarlierConversion>> earlier;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A last line without its line end was cut off.
    if (end == text.npos) break;
    const std::optional<JsonObject> object = readJsonObject(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (!object || !object->contains("path")) continue;
    std::string path = stringOf(*object, "path");
    if (object->contains("path_hex")) {
      const std::optional<std::string> bytes = bytesOfHex(stringOf(*object, "path_hex"));
      if (!bytes) continue;
      path = *bytes;
    }
    std::optional<EarlierConversion>& entry = earlier[path];
    entry.reset();
    const std::string outcome = stringOf(*object, "outcome");
    const std::optional<std::size_t> targetBytes = sizeOf(*object, "target_bytes");
    if ((outcome == "converted" || outcome == "skipped") && targetBytes)
      entry = EarlierConversion{stringOf(*object, "source_sha256"),
                                stringOf(*object, "target_sha256"), *targetBytes};
  }
  return earlier;
}

}  // namespace defmorph::batch
