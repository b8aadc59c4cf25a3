#include "support/waiting_pipe.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace defmorph::testsupport {
namespace {

int unread(int fd) {
  int count = 0;
  EXPECT_EQ(::ioctl(fd, FIONREAD, &count), 0);
  return count;
}

}  // namespace

WaitingPipe::WaitingPipe(const std::string& path) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
  reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  writer_ = ::open(path.c_str(), O_WRONLY);
  EXPECT_GE(writer_, 0) << path;
}

WaitingPipe::~WaitingPipe() {
  releaseReader();
  closeWriter();
}

bool WaitingPipe::write(std::string_view bytes) {
  return ::write(writer_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void WaitingPipe::awaitReader(int seconds) {
  const int before = unread(writer_);
  for (int waited = 0; waited < seconds * 1000 && unread(writer_) >= before; ++waited)
    ::usleep(1000);
  releaseReader();
}

void WaitingPipe::releaseReader() {
  if (reader_ >= 0) ::close(reader_);
  reader_ = -1;
}

void WaitingPipe::closeWriter() {
  if (writer_ >= 0) ::close(writer_);
  writer_ = -1;
}

}  // namespace defmorph::testsupport
