// Replaces one entry of the POSIX host's system-call table for a scope:
//
//   const ScopedSystemCall flock(&host::SystemCalls::flock,
//                                [](int, int) { errno = ENOLCK; return -1; });
//
// A replacement is a plain function (a lambda without captures); one that
// needs to know more keeps it in a static of the test. The real call is
// realSystemCalls().entry, for a replacement that fails only now and then.
#pragma once

#include <type_traits>

#include "host/posix/system_calls.h"

namespace defmorph::testsupport {

template <typename Call>
class ScopedSystemCall {
 public:
  ScopedSystemCall(Call host::SystemCalls::*entry, std::type_identity_t<Call> replacement)
      : entry_(entry), saved_(host::systemCalls.*entry) {
    host::systemCalls.*entry = replacement;
  }
  ~ScopedSystemCall() { host::systemCalls.*entry_ = saved_; }
  ScopedSystemCall(const ScopedSystemCall&) = delete;
  ScopedSystemCall& operator=(const ScopedSystemCall&) = delete;

 private:
  Call host::SystemCalls::*entry_;
  Call saved_;
};

}  // namespace defmorph::testsupport
