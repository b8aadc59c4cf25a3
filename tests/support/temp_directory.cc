#include "support/temp_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace defmorph::testsupport {

TempDirectory::TempDirectory() {
  char pattern[] = "/tmp/defmorph-test-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  if (!previous_.empty()) (void)::chdir(previous_.c_str());
  std::error_code ignored;
  // Read-only entries made by a test must not keep the tree alive.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDirectory::write(std::string_view name, std::string_view bytes) const {
  std::ofstream out(pathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file");
}

std::string TempDirectory::read(std::string_view name) const { return readFile(pathOf(name)); }

bool TempDirectory::exists(std::string_view name) const {
  struct stat info;
  return ::stat(pathOf(name).c_str(), &info) == 0;
}

void TempDirectory::enter() {
  char* current = ::getcwd(nullptr, 0);
  previous_ = current != nullptr ? current : "/";
  std::free(current);
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace defmorph::testsupport
