// A fresh directory in the host's temporary folder (/tmp) for one test, removed with everything in
// it afterwards; optionally the current directory while the test runs.
#pragma once

#include <string>
#include <string_view>

namespace defmorph::testsupport {

class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string pathOf(std::string_view name) const { return path_ + "/" + std::string(name); }

  void write(std::string_view name, std::string_view bytes) const;
  // The file's bytes; empty when it does not exist (see exists()).
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;

  // Makes this the current directory until the object goes.
  void enter();

 private:
  std::string path_;
  std::string previous_;
};

// The bytes of any file, by path.
std::string readFile(const std::string& path);

}  // namespace defmorph::testsupport
