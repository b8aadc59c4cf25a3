// Replaces one entry of the POSIX host's system-call table for a scope:
//
//   const ScopedSystemCall flock(&platform::SystemCalls::flock,
//                                [](int, int) { errno = ENOLCK; return -1; });
//
// A replacement is a plain function (a lambda without captures); one that
// needs to know more keeps it in a static of the test. The real call is
// realSystemCalls().entry, for a replacement that fails only now and then.
#pragma once

#include <type_traits>

#include "platform/posix/system_calls.h"

namespace defmorph::testsupport {

template <typename Call>
class ScopedSystemCall {
 public:
  ScopedSystemCall(Call platform::SystemCalls::*entry, std::type_identity_t<Call> replacement)
      : entry_(entry), saved_(platform::systemCalls.*entry) {
    platform::systemCalls.*entry = replacement;
  }
  ~ScopedSystemCall() { platform::systemCalls.*entry_ = saved_; }
  ScopedSystemCall(const ScopedSystemCall&) = delete;
  ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

 private:
  Call platform::SystemCalls::*entry_;
  Call saved_;
};

}  // namespace defmorph::testsupport
