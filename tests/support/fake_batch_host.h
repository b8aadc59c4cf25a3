// A batch host in memory: sources by path, the output directory's files by
// path, each conversion run by the real core on a MemoryFiles of its own
// that holds its source; faults as told (a source refused, a short
// manifest, lost output, stop signals).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "batch/batch_host.h"
#include "batch/sha256.h"
#include "platform/platform.h"
#include "support/memory_files.h"

namespace defmorph::testsupport {

class FakeBatchHost final : public batch::BatchHost {
 public:
  std::map<std::string, std::string> sources;
  std::map<std::string, std::string> outputs;  // files in the output directory
  std::set<std::string> unreadable;            // sources refused as "Permission denied"
  std::set<std::string> opened;                // sources whose conversion started
  std::atomic<int> signal = 0;                 // the first stop signal, 0 for none
  int signalAfter = -1;                        // SIGTERM once this many conversions started
  // The manifest's file system holds this many bytes of a manifest; -1
  // for any.
  long manifestRoom = -1;
  std::size_t checkpoints = 0;
  bool outputRefused = false;
  std::string said, errors;

  std::string openTrees(const std::string&, const std::string&, bool) override { return ""; }
  batch::TreeWalk walkSources() override {
    batch::TreeWalk walk;
    for (const auto& [path, bytes] : sources) walk.sources.push_back(path);
    return walk;
  }
  std::string listedSources(const std::string&, bool, batch::TreeWalk& walk) override {
    walk.sources.assign(listed.begin(), listed.end());
    return "";
  }
  std::set<std::string> listed;

  std::string readEarlierManifest(std::string& text) override {
    const std::lock_guard lock(mutex_);
    const auto found = outputs.find("manifest.jsonl");
    if (found != outputs.end()) text = found->second;
    return "";
  }
  bool outputFolderExists(const std::string& path) override {
    const std::lock_guard lock(mutex_);
    for (const auto& [name, bytes] : outputs)
      if (name.starts_with(path + "/")) return true;
    return false;
  }
  std::string digestSource(const std::string& path, batch::FileDigest& digest) override {
    const auto found = sources.find(path);
    if (found == sources.end()) return "No such file or directory";
    digest = {found->second.size(), batch::sha256Hex(found->second)};
    return "";
  }
  std::string digestOutput(const std::string& path, batch::FileDigest& digest) override {
    const std::lock_guard lock(mutex_);
    const auto found = outputs.find(path);
    if (found == outputs.end()) return "No such file or directory";
    digest = {found->second.size(), batch::sha256Hex(found->second)};
    return "";
  }

  std::unique_ptr<batch::Conversion> openConversion(const std::string& path, bool dryRun,
                                                    std::string& reason) override {
    const std::lock_guard lock(mutex_);
    if (unreadable.contains(path)) {
      reason = "Permission denied";
      return nullptr;
    }
    opened.insert(path);
    if (signalAfter >= 0 && opened.size() >= static_cast<std::size_t>(signalAfter)) signal = 15;
    auto conversion = std::make_unique<FakeConversion>(*this, path, dryRun);
    conversion->memory.files["SOURCE.IN"] = sources.at(path);
    return conversion;
  }
  host::StringMemory& stringMemory() override { return platform::stringMemory(); }

  batch::ManifestWrite writeManifest(std::span<const std::string_view> lines, bool final) override {
    const std::lock_guard lock(mutex_);
    if (!final) ++checkpoints;
    batch::ManifestWrite written;
    std::string kept;
    for (const std::string_view line : lines) kept += line;
    if (manifestRoom >= 0 && kept.size() > static_cast<std::size_t>(manifestRoom)) {
      kept.resize(static_cast<std::size_t>(manifestRoom));
      kept.resize(kept.rfind('\n') == kept.npos ? 0 : kept.rfind('\n') + 1);
      written.reason = "No space left on device";
      if (!final) return written;
    }
    written.keptLines = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n'));
    outputs["manifest.jsonl"] = kept;
    return written;
  }

  int stopSignal() override { return signal; }
  bool stopNow() override { return false; }
  std::string writeOutput(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    if (outputRefused) return "No space left on device";
    said += text;
    return "";
  }
  void writeError(std::string_view text) override {
    const std::lock_guard lock(mutex_);
    errors += text;
  }
  bool outputIsTerminal() override { return false; }
  bool errorIsTerminal() override { return false; }

 private:
  // Keeps what a run left as the POSIX host does: the target under its
  // name when saved, else the report and the partial target apart.
  struct FakeConversion final : batch::Conversion {
    FakeConversion(FakeBatchHost& host, std::string path, bool dryRun)
        : host(host), path(std::move(path)), dryRun(dryRun) {}
    host::HostFiles& files() override { return memory; }
    std::string finish(batch::RunEnd end, std::string_view log) override {
      const std::lock_guard lock(host.mutex_);
      for (const char* name : {"/XOLT-PC.NEW", "/XOLT-PC.NEW.failed", "/defmorph.log"})
        host.outputs.erase(path + name);
      const auto target = memory.files.find("XOLT-PC.NEW");
      if (end == batch::RunEnd::Saved) {
        host.outputs[path + "/XOLT-PC.NEW"] = target->second;
      } else if (end == batch::RunEnd::Failed) {
        if (target != memory.files.end())
          host.outputs[path + "/XOLT-PC.NEW.failed"] = target->second;
        host.outputs[path + "/defmorph.log"] = std::string(log);
      }
      return "";
    }
    FakeBatchHost& host;
    std::string path;
    bool dryRun;
    MemoryFiles memory;
  };

  std::mutex mutex_;
};

}  // namespace defmorph::testsupport
