#include "platform/win32/code_page.h"

#include <windows.h>

namespace defmorph::platform {
namespace {
constexpr UINT Cp437 = 437;
}  // namespace

std::wstring wideFromCp437(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  // Code page 437 is single-byte: one character per byte.
  const int made = MultiByteToWideChar(Cp437, 0, bytes.data(), size, text.data(), size);
  text.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return text;
}

std::string cp437FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Surrogate pairs may make fewer bytes than characters, never more.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  const int made = WideCharToMultiByte(Cp437, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(),
                                       size, "?", nullptr);
  bytes.resize(made > 0 ? static_cast<std::size_t>(made) : 0);
  return bytes;
}

}  // namespace defmorph::platform
