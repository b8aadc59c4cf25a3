// The failure report: one line naming the failure and the step at fault,
// framed by line ends, then at the console a prompt and a key press.
//   "\r\nInput past end of file in line 57 of module DEFMORPH at address 2000:0020\r\n"
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "failure/progress.h"
#include "failure/run_failure.h"
#include "host/report_channel.h"

namespace defmorph::run {

using failure::Progress;
using failure::RunFailure;
using failure::Stage;
using host::ReportChannel;

// The step number a report shows: the element number while E001 to E318
// are read, 501-599 for list entries, 1001-1112 for records R001-R112,
// 1501-1599 for list records, 9001-9006 for the stages around them.
unsigned stepNumber(const Progress& progress);

struct CodeLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

// A fixed code per kind of step.
CodeLocation codeLocation(Stage stage);

// The report line, line ends included, laid out in place: a run that has
// run out of memory still reports it.
class ReportLine {
 public:
  ReportLine(const RunFailure& failure, CodeLocation location);
  std::string_view view() const { return {bytes_, size_}; }

 private:
  // The longest failure text, the longest step number and the frame.
  char bytes_[128];
  std::size_t size_ = 0;
};

// Writes the report line, calls `closeOpenFiles`, then at the console
// prompts and waits for a key.
void reportFailure(const RunFailure& failure, CodeLocation location, ReportChannel& channel,
                   const std::function<void()>& closeOpenFiles);

}  // namespace defmorph::run
