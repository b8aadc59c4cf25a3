// The web adapter's side of platform.h, and what the page reads once a run has
// ended. Each conversion runs in a fresh instance of the module, so these
// objects are new for every file.
#include <emscripten.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/cp437.h"
#include "platform/platform.h"
#include "platform/web/rule_changes.h"
#include "platform/web/web_files.h"
#include "platform/web/web_screen.h"

namespace defmorph::platform {
namespace {

WebFiles& webFiles() {
  static WebFiles files;
  return files;
}

// The report goes onto the screen like the rest of the run's output. The
// run's end is the page's to show: it waits for no key, and the page says
// in its own words what became of the file.
class WebReport final : public host::ReportChannel {
 public:
  void write(std::string_view bytes) override {
    report_.append(bytes);
    typeOnScreen(webScreen(), bytes);
  }
  bool atConsole() override { return true; }
  void waitForKey() override {}

  const std::string& report() const { return report_; }

 private:
  std::string report_;
};

WebReport& webReport() {
  static WebReport report;
  return report;
}

// Long values from the module's heap, which grows on demand.
class WebStringMemory final : public host::StringMemory {
 public:
  std::span<char> map(std::size_t size) override {
    char* const region = static_cast<char*>(std::malloc(size));
    if (region == nullptr) return {};
    return {region, size};
  }
  void unmap(std::span<char> region) override { std::free(region.data()); }
};

// In UTF-8, one line a change.
std::string& ruleChanges() {
  static std::string changes;
  return changes;
}

}  // namespace

void noteRuleChange(std::string_view line) {
  std::string& changes = ruleChanges();
  for (const char byte : line) host::appendCp437Glyph(changes, static_cast<unsigned char>(byte));
  changes += '\n';
}

void prepareProcess() {}

std::string commandTail(int, char**) { return std::string(WebSourceName); }

host::HostFiles& hostFiles() { return webFiles(); }

host::StringMemory& stringMemory() {
  static WebStringMemory memory;
  return memory;
}

std::unique_ptr<host::Console> openConsole() { return openWebConsole(webScreen()); }

host::ReportChannel& reportChannel() { return webReport(); }

}  // namespace defmorph::platform

// What the page reads after the run, at fixed offsets of 4 bytes each.
struct DefmorphWebOutcome {
  const defmorph::platform::WebScreen* screen;
  const char* target;
  std::uint32_t targetSize;
  std::int32_t targetCreated;
  const char* report;
  std::uint32_t reportSize;
  const char* ruleChanges;
  std::uint32_t ruleChangesSize;
};

extern "C" EMSCRIPTEN_KEEPALIVE const DefmorphWebOutcome* defmorph_web_outcome() {
  using namespace defmorph::platform;
  static DefmorphWebOutcome outcome;
  const WebFiles& files = webFiles();
  outcome = {&webScreen(),
             files.target().data(),
             static_cast<std::uint32_t>(files.target().size()),
             files.targetCreated() ? 1 : 0,
             webReport().report().data(),
             static_cast<std::uint32_t>(webReport().report().size()),
             ruleChanges().data(),
             static_cast<std::uint32_t>(ruleChanges().size())};
  return &outcome;
}

// The end of the memory the instance has used so far: nothing above it
// was ever written, since the heap only grows.
extern "C" EMSCRIPTEN_KEEPALIVE const void* defmorph_web_memory_end() { return sbrk(0); }
