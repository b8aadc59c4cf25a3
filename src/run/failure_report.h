// The failure report: one line naming the failure and the step at fault,
// framed by line ends, then at the console a prompt and a key press.
//   "\r\nInput past end of file in line 57 of module DEFMORPH at address 2000:0020\r\n"
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "run/progress.h"
#include "run/run_failure.h"

namespace defmorph::run {

// Where the report goes: standard output, and the keyboard at the console.
class ReportChannel {
 public:
  virtual ~ReportChannel() = default;
  virtual void write(std::string_view bytes) = 0;
  // True only when standard input and standard output are both the console.
  virtual bool atConsole() = 0;
  // A short pause, pending keys discarded, one key read without echo,
  // pending keys discarded again.
  virtual void waitForKey() = 0;
};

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

// The report line, line ends included.
std::string reportLine(const RunFailure& failure, CodeLocation location);

// Writes the report line, calls `closeOpenFiles`, then at the console
// prompts and waits for a key.
void reportFailure(const RunFailure& failure, CodeLocation location, ReportChannel& channel,
                   const std::function<void()>& closeOpenFiles);

}  // namespace defmorph::run
