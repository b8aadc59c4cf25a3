// What the writer's tests share: records of items written in one call
// each, the failure an action raises, and a fresh current directory per
// test where the target is made.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "failure/progress.h"
#include "failure/run_failure.h"
#include "platform/platform.h"
#include "support/temp_directory.h"
#include "valuetext/value_writer.h"

namespace defmorph::valuetext {

struct Item {
  enum Kind { String, Single, Double } kind;
  std::string text;
  double number = 0;
  bool lasting = false;  // handed over as lasting until close
};
inline Item str(std::string text) { return {Item::String, std::move(text)}; }
inline Item lasting(std::string text) { return {Item::String, std::move(text), 0, true}; }
inline Item single(float value) { return {Item::Single, {}, value}; }
inline Item dbl(double value) { return {Item::Double, {}, value}; }
using Record = std::vector<Item>;

inline void writeRecord(ValueWriter& writer, const Record& record) {
  for (std::size_t i = 0; i < record.size(); ++i) {
    const Item& item = record[i];
    const bool last = i + 1 == record.size();
    switch (item.kind) {
      case Item::String:
        writer.writeString(
            item.text, last,
            item.lasting ? ValueWriter::Lifetime::Close : ValueWriter::Lifetime::Call);
        break;
      case Item::Single:
        writer.writeSingle(static_cast<float>(item.number), last);
        break;
      case Item::Double:
        writer.writeDouble(item.number, last);
        break;
    }
  }
}

// With `progress`, its index is the number of the record being written.
inline void writeRecords(ValueWriter& writer, const std::vector<Record>& records,
                         failure::Progress* progress = nullptr) {
  int number = 0;
  for (const Record& record : records) {
    if (progress != nullptr) *progress = {failure::Stage::WritingRecord, ++number};
    writeRecord(writer, record);
  }
}

// The failure an action raises, or none when it succeeds.
template <typename Action>
std::optional<failure::RunFailure> raisedBy(Action action) {
  try {
    action();
  } catch (const failure::RunFailure& failure) {
    return failure;
  }
  return std::nullopt;
}

// The failure text an action raises, or "" when it succeeds.
template <typename Action>
std::string failureOf(Action action) {
  const std::optional<failure::RunFailure> raised = raisedBy(action);
  return raised ? std::string(raised->text()) : "";
}

inline std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Each test runs in a fresh current directory, where the target is made.
class ValueWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { directory_.enter(); }

  static std::string contents(const std::string& name) { return testsupport::readFile(name); }
  static void store(const std::string& name, std::string_view bytes, std::filesystem::perms mode) {
    std::ofstream(name, std::ios::binary) << bytes;
    std::filesystem::permissions(name, mode);
  }
  static std::vector<std::string> entries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
      names.push_back(entry.path().filename());
    return names;
  }

  // Creates the target, writes `records` and closes it.
  static std::string convert(host::HostFiles& files, const std::vector<Record>& records) {
    ValueWriter writer(files);
    writer.create("xolt-pc.new");
    writeRecords(writer, records);
    writer.close();
    return contents("XOLT-PC.NEW");
  }

  testsupport::TempDirectory directory_;
};

}  // namespace defmorph::valuetext
