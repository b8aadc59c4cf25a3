// A failure-report channel that keeps what it is given instead of writing
// it, and counts the key waits asked of it.
#pragma once

#include <string>
#include <string_view>

#include "host/report_channel.h"

namespace defmorph::testsupport {

class CapturedReport final : public host::ReportChannel {
 public:
  explicit CapturedReport(bool atConsole = false) : atConsole_(atConsole) {}
  void write(std::string_view bytes) override { bytes_ += bytes; }
  bool atConsole() override { return atConsole_; }
  void waitForKey() override { ++keyWaits_; }

  const std::string& bytes() const { return bytes_; }
  int keyWaits() const { return keyWaits_; }

 private:
  bool atConsole_;
  std::string bytes_;
  int keyWaits_ = 0;
};

}  // namespace defmorph::testsupport
