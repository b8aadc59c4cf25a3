#include "support/temp_directory.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace defmorph::testsupport {

// Through the standard library alone, so that the Windows build has it too.
TempDirectory::TempDirectory() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / ("defmorph-test-" + std::to_string(random() % 1000000000));
    // Made by this call, not found: no other test shares it.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.generic_string();
      return;
    }
  }
  throw std::runtime_error("cannot make a test directory");
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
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
  std::error_code error;
  return std::filesystem::exists(pathOf(name), error);
}

void TempDirectory::enter() {
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace defmorph::testsupport
