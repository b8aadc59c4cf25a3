// A failed check in a fuzz target: say what went wrong, then abort so that
// libFuzzer keeps the input that caused it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "failure/run_failure.h"

namespace defmorph::fuzz {

[[noreturn]] inline void failCheck(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline void failCheck(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  std::fputs("fuzz check failed: ", stderr);
  std::vfprintf(stderr, format, arguments);
  std::fputc('\n', stderr);
  va_end(arguments);
  std::abort();
}

#define FUZZ_CHECK(condition, ...)                              \
  do {                                                          \
    if (!(condition)) ::defmorph::fuzz::failCheck(__VA_ARGS__); \
  } while (0)

// Bytes as C-escaped text for a report: printable ASCII as it is, every other
// byte as \xHH.
inline std::string escaped(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text;
}

inline std::string failureName(failure::Failure failure) {
  return std::string(failure::failureText(failure));
}

}  // namespace defmorph::fuzz
