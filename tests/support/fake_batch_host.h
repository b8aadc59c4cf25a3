// A batch host in memory: sources by path, output files by path, and a
// converter that saves "converted:" and the source, or fails as told.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "batch/batch_host.h"

namespace defmorph::testsupport {

class FakeBatchHost final : public batch::BatchHost {
 public:
  std::map<std::string, std::string> sources;
  std::map<std::string, std::string> outputs;  // files in the output directory
  std::set<std::string> unreadable;            // sources refused as "Permission denied"
  std::set<std::string> failing;               // sources the converter fails on
  std::set<std::string> converted;             // sources the converter ran on
  std::atomic<bool> stop = false;              // a stop signal before the start
  bool stopAfterLast = false;                  // a stop signal as the last run ends
  std::string said, errors;

  std::string openTrees(const std::string&, const std::string&, bool) override { return ""; }
  batch::TreeWalk walkSources() override {
    batch::TreeWalk walk;
    for (const auto& [path, bytes] : sources) walk.sources.push_back(path);
    return walk;
  }
  std::string readSource(const std::string& path, std::string& bytes) override {
    if (unreadable.contains(path)) return "Permission denied";
    bytes = sources.at(path);
    return "";
  }
  std::string readOutput(const std::string& path, std::string& bytes) override {
    const std::lock_guard lock(mutex_);
    const auto found = outputs.find(path);
    if (found == outputs.end()) return "No such file or directory";
    bytes = found->second;
    return "";
  }
  bool outputFolderExists(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    for (const auto& [name, bytes] : outputs)
      if (name.starts_with(path + "/")) return true;
    return false;
  }
  batch::Conversion convert(const std::string& path, std::string_view source, int) override {
    const std::lock_guard lock(mutex_);
    converted.insert(path);
    batch::Conversion conversion;
    if (failing.contains(path)) {
      conversion.exitStatus = 255;
      conversion.report = "Disk full in line 9006 of module DEFMORPH at address 3000:0050";
      outputs.erase(path + "/XOLT-PC.NEW");
      return conversion;
    }
    conversion.saved = true;
    conversion.target = "converted:" + std::string(source);
    outputs[path + "/XOLT-PC.NEW"] = conversion.target;
    if (stopAfterLast && converted.size() == sources.size()) stop = true;
    return conversion;
  }
  std::string startManifest() override {
    const std::lock_guard lock(mutex_);
    outputs["manifest.jsonl"].clear();
    return "";
  }
  std::string appendManifest(std::string_view line) override {
    const std::lock_guard lock(mutex_);
    outputs["manifest.jsonl"] += line;
    return "";
  }
  bool stopRequested() override { return stop; }
  void writeOutput(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    said += text;
  }
  void writeError(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    errors += text;
  }
  bool outputIsTerminal() override { return false; }
  bool statusIsTerminal() override { return false; }

 private:
  std::mutex mutex_;
};

}  // namespace defmorph::testsupport
