// The pieces of the C++20 library that the conversion uses and the web
// toolchain's library does not have yet, given the standard's meaning over
// the C library of that toolchain, whose printf and strtod are exact. Put
// in front of every source of the web build, so the code stays the same on
// every host; each piece steps aside once the library has its own.
#pragma once

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

#if defined(__EMSCRIPTEN__) && defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000

namespace std {

#if !defined(__cpp_lib_bit_cast)
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> &&
         is_trivially_copyable_v<From>) constexpr To bit_cast(const From& from) noexcept {
  return __builtin_bit_cast(To, from);
}
#endif

// Scientific form alone: "1.2345e+06" for (1234567, scientific, 4).
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format,
                                int precision) {
  if (format != chars_format::scientific) return {last, errc::invalid_argument};
  char text[400];
  const int length = std::snprintf(text, sizeof text, "%.*e", precision, value);
  if (length < 0 || length > last - first) return {last, errc::value_too_large};
  std::memcpy(first, text, static_cast<std::size_t>(length));
  return {first + length, errc{}};
}

// The shortest scientific form that reads back as `value`, the nearest of
// that length: "5e-324", "1.7976931348623157e+308".
inline to_chars_result to_chars(char* first, char* last, double value, chars_format format) {
  if (format != chars_format::scientific) return {last, errc::invalid_argument};
  for (int precision = 0;; ++precision) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*e", precision, value);
    if (precision == 16 || std::strtod(text, nullptr) == value)
      return to_chars(first, last, value, format, precision);
  }
}

// Decimal text without a sign, as the conversion hands it over: a result
// that underflows to 0 or overflows to infinity is out of range and leaves
// `value` untouched; a subnormal result is a result.
inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  const std::string text(first, last);
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  const char* const stop = first + (end - text.c_str());
  if (end == text.c_str()) return {first, errc::invalid_argument};
  if (errno == ERANGE && (parsed == 0 || std::isinf(parsed)))
    return {stop, errc::result_out_of_range};
  value = parsed;
  return {stop, errc{}};
}

}  // namespace std

#endif
