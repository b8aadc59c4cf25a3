#include "batch/manifest.h"

#include <charconv>

#include "batch/json.h"

namespace defmorph::batch {
namespace {

constexpr std::string_view OutcomeNames[] = {"converted", "failed", "skipped", "interrupted"};
constexpr std::string_view RunStateNames[] = {"finished", "interrupted", "checkpoint"};

// Writes one object's members in order, each after a comma but the first.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& line) : line_(line) { line_ += '{'; }
  void close() { line_ += '}'; }

  void name(std::string_view name) {
    if (!first_) line_ += ',';
    first_ = false;
    line_ += '"';
    line_ += name;
    line_ += "\":";
  }
  // A string, and its bytes in hexadecimal under name_hex when it is not
  // UTF-8.
  void string(std::string_view name, std::string_view value) {
    this->name(name);
    appendJsonString(line_, value);
    if (isUtf8(value)) return;
    this->name(std::string(name) + "_hex");
    appendJsonString(line_, hexOf(value));
  }
  // Null when empty.
  void optionalString(std::string_view name, std::string_view value) {
    if (value.empty()) {
      this->name(name);
      line_ += "null";
    } else {
      string(name, value);
    }
  }
  template <typename Number>
  void number(std::string_view name, const std::optional<Number>& value) {
    this->name(name);
    line_ += value ? std::to_string(*value) : "null";
  }
  void value(std::string_view name, const ChangedValue& value) {
    if (value.isString) {
      string(name, value.text);
    } else {
      this->name(name);
      line_ += value.text;
    }
  }

 private:
  std::string& line_;
  bool first_ = true;
};

// A member's string: its hexadecimal twin's bytes where there is one.
std::optional<std::string> stringOf(const JsonValue& object, std::string_view name) {
  const JsonValue* const hex = object.member(std::string(name) + "_hex");
  if (hex != nullptr) return hex->isString() ? bytesOfHex(hex->text) : std::nullopt;
  const JsonValue* const value = object.member(name);
  if (value == nullptr || value->kind == JsonValue::Kind::Null) return std::string();
  if (!value->isString()) return std::nullopt;
  return value->text;
}

template <typename Number>
bool numberOf(const JsonValue& object, std::string_view name, std::optional<Number>& out) {
  const JsonValue* const value = object.member(name);
  if (value == nullptr || value->kind == JsonValue::Kind::Null) return true;
  if (value->kind != JsonValue::Kind::Number) return false;
  Number number{};
  const std::string& text = value->text;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  out = number;
  return true;
}

std::optional<ChangedValue> changedValueOf(const JsonValue& change, std::string_view name) {
  const JsonValue* const value = change.member(name);
  if (value == nullptr) return std::nullopt;
  if (value->kind == JsonValue::Kind::Number) return ChangedValue{false, value->text};
  const std::optional<std::string> text = stringOf(change, name);
  if (!value->isString() || !text) return std::nullopt;
  return ChangedValue{true, *text};
}

std::optional<std::vector<ValueChange>> changesOf(const JsonValue& object) {
  std::vector<ValueChange> changes;
  const JsonValue* const list = object.member("changes");
  if (list == nullptr) return changes;
  if (list->kind != JsonValue::Kind::Array) return std::nullopt;
  for (const JsonValue& item : list->items) {
    if (item.kind != JsonValue::Kind::Object) return std::nullopt;
    const std::optional<std::string> rule = stringOf(item, "rule");
    const std::optional<std::string> element = stringOf(item, "element");
    const std::optional<ChangedValue> before = changedValueOf(item, "before");
    const std::optional<ChangedValue> after = changedValueOf(item, "after");
    if (!rule || !element || !before || !after) return std::nullopt;
    changes.push_back({*rule, *element, *before, *after});
  }
  return changes;
}

std::optional<SourceRecord> recordOf(const JsonValue& object) {
  SourceRecord record;
  const std::optional<std::string> path = stringOf(object, "path");
  const std::optional<std::string> outcome = stringOf(object, "outcome");
  if (!path || path->empty() || !outcome) return std::nullopt;
  record.path = *path;
  bool known = false;
  for (std::size_t i = 0; i < std::size(OutcomeNames); ++i)
    if (*outcome == OutcomeNames[i]) {
      record.outcome = static_cast<Outcome>(i);
      known = true;
    }
  const std::optional<std::string> sourceSha = stringOf(object, "source_sha256");
  const std::optional<std::string> failure = stringOf(object, "failure");
  const std::optional<std::string> report = stringOf(object, "report");
  const std::optional<std::string> targetSha = stringOf(object, "target_sha256");
  std::optional<std::vector<ValueChange>> changes = changesOf(object);
  if (!known || !sourceSha || !failure || !report || !targetSha || !changes ||
      !numberOf(object, "source_bytes", record.sourceBytes) ||
      !numberOf(object, "exit_status", record.exitStatus) ||
      !numberOf(object, "failure_line", record.failureLine) ||
      !numberOf(object, "target_bytes", record.targetBytes))
    return std::nullopt;
  record.sourceSha256 = *sourceSha;
  record.failure = *failure;
  record.report = *report;
  record.targetSha256 = *targetSha;
  record.changes = std::move(*changes);
  return record;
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
  std::string line;
  ObjectWriter object(line);
  object.string("path", record.path);
  object.number("source_bytes", record.sourceBytes);
  object.optionalString("source_sha256", record.sourceSha256);
  object.string("outcome", outcomeName(record.outcome));
  object.number("exit_status", record.exitStatus);
  object.optionalString("failure", record.failure);
  object.number("failure_line", record.failureLine);
  object.optionalString("report", record.report);
  object.number("target_bytes", record.targetBytes);
  object.optionalString("target_sha256", record.targetSha256);
  object.name("changes");
  line += '[';
  for (std::size_t i = 0; i < record.changes.size(); ++i) {
    const ValueChange& change = record.changes[i];
    if (i > 0) line += ',';
    ObjectWriter item(line);
    item.string("rule", change.rule);
    item.string("element", change.element);
    item.value("before", change.before);
    item.value("after", change.after);
    item.close();
  }
  line += ']';
  object.close();
  line += '\n';
  return line;
}

std::string notSearchedLine(const WalkProblem& problem) {
  std::string line;
  ObjectWriter object(line);
  object.string("not_searched", problem.path);
  object.string("reason", problem.reason);
  object.close();
  line += '\n';
  return line;
}

std::string runLine(const RunTotals& totals) {
  std::string line;
  ObjectWriter object(line);
  object.string("run", RunStateNames[static_cast<int>(totals.state)]);
  const std::pair<std::string_view, std::size_t> counts[] = {
      {"sources", totals.sources},
      {"converted", totals.converted},
      {"failed", totals.failed},
      {"skipped", totals.skipped},
      {"interrupted", totals.interruptedSources},
      {"not_started", totals.notStarted},
      {"changed", totals.changed},
      {"not_searched", totals.notSearched},
  };
  for (const auto& [name, count] : counts) object.number(name, std::optional(count));
  object.number("exit_status", totals.exitStatus);
  object.close();
  line += '\n';
  return line;
}

EarlierManifest readManifest(std::string_view text) {
  EarlierManifest earlier;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // A last line without its line end was cut off.
    if (end == text.npos) break;
    const std::string_view line = text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    const std::optional<JsonValue> object = readJsonValue(line.substr(0, end));
    if (!object || object->kind != JsonValue::Kind::Object) continue;
    std::optional<SourceRecord> record = recordOf(*object);
    if (!record) continue;
    std::string path = record->path;
    earlier[std::move(path)] = {std::move(*record), std::string(line)};
  }
  return earlier;
}

bool savedWhole(const SourceRecord& record) {
  return (record.outcome == Outcome::Converted || record.outcome == Outcome::Skipped) &&
         record.targetBytes && !record.targetSha256.empty() && record.sourceBytes &&
         !record.sourceSha256.empty();
}

}  // namespace defmorph::batch
