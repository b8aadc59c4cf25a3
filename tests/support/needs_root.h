// Tests that meet a fault only root can make (a mount, a loop device, a
// second user's files) skip when run by anyone else, saying what they need
// root for: SKIP_UNLESS_ROOT("to mount file systems").
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#define SKIP_UNLESS_ROOT(why) \
  if (::geteuid() != 0) GTEST_SKIP() << "needs root " why "; run as root to see it hold"
