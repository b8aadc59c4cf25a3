#include "run/failure_report.h"

#include <algorithm>
#include <cstdio>

namespace defmorph::run {
namespace {

struct StageCode {
  unsigned base;  // the step number is base + the progress index
  CodeLocation location;
};

// Indexed by Stage.
constexpr StageCode StageCodes[] = {
    {9001, {0x1000, 0x0010}},  // Starting
    {9002, {0x2000, 0x0010}},  // OpeningSource
    {0, {0x2000, 0x0020}},     // ReadingElement
    {500, {0x2000, 0x0030}},   // ReadingListEntry
    {9003, {0x2000, 0x0040}},  // ClosingSource
    {9004, {0x3000, 0x0010}},  // CreatingTarget
    {9005, {0x3000, 0x0020}},  // Deriving
    {1000, {0x3000, 0x0030}},  // WritingRecord
    {1500, {0x3000, 0x0040}},  // WritingListRecord
    {9006, {0x3000, 0x0050}},  // ClosingTarget
};

const StageCode& codeOf(Stage stage) { return StageCodes[static_cast<int>(stage)]; }

}  // namespace

unsigned stepNumber(const Progress& progress) {
  return codeOf(progress.stage).base + static_cast<unsigned>(progress.index);
}

CodeLocation codeLocation(Stage stage) { return codeOf(stage).location; }

ReportLine::ReportLine(const RunFailure& failure, CodeLocation location) {
  const std::string_view text = failure.text();
  const int size = std::snprintf(bytes_, sizeof bytes_,
                                 "\r\n%.*s in line %u of module DEFMORPH at address %04X:%04X\r\n",
                                 static_cast<int>(text.size()), text.data(), failure.step,
                                 unsigned{location.segment}, unsigned{location.offset});
  size_ = std::min(static_cast<std::size_t>(size), sizeof bytes_ - 1);
}

void reportFailure(const RunFailure& failure, CodeLocation location, ReportChannel& channel,
                   const std::function<void()>& closeOpenFiles) {
  channel.write(ReportLine(failure, location).view());
  closeOpenFiles();
  if (!channel.atConsole()) return;
  channel.write("\r\nHit any key to return to system");
  channel.waitForKey();
  channel.write("\r\n");
}

}  // namespace defmorph::run
