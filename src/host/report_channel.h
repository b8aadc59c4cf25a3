// Where the failure report goes: standard output, and at the console the
// keyboard for the key press that ends it.
#pragma once

#include <string_view>

namespace defmorph::host {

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

}  // namespace defmorph::host
