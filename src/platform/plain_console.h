// The console of an output that is no terminal: nothing is drawn and no
// control sequence sent; only the messages reach the output, each as one
// line ending in "\n", whichever host it is.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "host/console.h"

namespace defmorph::platform {

class PlainConsole final : public host::Console {
 public:
  // Takes the lines gathered since the last flush to the host's output.
  using Output = std::function<void(std::string_view bytes)>;

  explicit PlainConsole(Output output) : output_(std::move(output)) {}

  host::ConsoleSize size() const override { return {host::ConsoleColumns, host::ConsoleRows}; }
  void put(int, int, std::string_view, host::Colours) override {}
  void clearTextArea(host::Colours) override {}
  void scrollTextArea(host::Colours) override {}
  void placeCursor(int, int) override {}
  void showCursor(bool) override {}
  void message(std::string_view line) override {
    lines_.append(line);
    lines_ += '\n';
  }
  void flush() override {
    if (lines_.empty()) return;
    output_(lines_);
    lines_.clear();
  }

 private:
  Output output_;
  std::string lines_;
};

}  // namespace defmorph::platform
