#include "valuetext/value_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "valuetext/file_name.h"
#include "valuetext/number_text.h"

namespace defmorph::valuetext {

using failure::Failure;

ValueWriter::~ValueWriter() {
  if (isOpen()) files_.close(fd_);
}

void ValueWriter::create(std::string_view name) {
  const std::string path = findTarget(name, files_);

  // A file without any write permission is read-only, even to root, who
  // could otherwise open it. A directory is refused by the host itself.
  if (const int mode = files_.permissions(path); mode >= 0 && (mode & 0222) == 0)
    failure::raise(Failure::PathFileAccessError);

  // Taken before opening, so that a failure leaves no file behind.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[BufferSize]);
  if (buffer == nullptr) failure::raise(Failure::OutOfMemory);

  const int fd = files_.openForWriting(path);
  if (fd < 0) files_.raiseFailure(HostAction::CreateTarget, -fd);

  fd_ = fd;
  buffer_ = std::move(buffer);
  count_ = 0;
  // Cutting waits for the first hand-over: create itself changes nothing in
  // an existing file, and a failing cut is that hand-over's failure.
  discardPending_ = true;
}

void ValueWriter::writeString(std::string_view bytes, bool last) {
  put("\"", 1);
  put(bytes);
  put("\"", 1);
  endItem(last);
}

void ValueWriter::writeSingle(float value, bool last) {
  put(NumberText(static_cast<double>(value), SingleFormat).view());
  endItem(last);
}

void ValueWriter::writeDouble(double value, bool last) {
  put(NumberText(value, DoubleFormat).view());
  endItem(last);
}

void ValueWriter::close() {
  if (!isOpen()) return;
  const std::size_t size = count_;
  count_ = 0;
  std::optional<Failure> failure = handOver(buffer_.get(), size);
  if (isOpen()) {
    const int closed = release();
    if (closed < 0 && !failure) failure = files_.failureFor(HostAction::CloseTarget, -closed);
  }
  if (failure) failure::raise(*failure);
}

void ValueWriter::put(const char* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t taken = std::min(size, BufferSize - count_);
    std::memcpy(buffer_.get() + count_, bytes, taken);
    count_ += taken;
    bytes += taken;
    size -= taken;
    if (count_ == BufferSize) {
      flush();
      if (size >= BufferSize) {
        if (const auto failure = handOver(bytes, size)) failure::raise(*failure);
        return;
      }
    }
  }
}

void ValueWriter::endItem(bool last) {
  if (last)
    put("\r\n", 2);
  else
    put(",", 1);
}

void ValueWriter::flush() {
  const std::size_t size = count_;
  count_ = 0;
  if (const auto failure = handOver(buffer_.get(), size)) failure::raise(*failure);
}

std::optional<Failure> ValueWriter::handOver(const char* bytes, std::size_t size) {
  if (discardPending_) {
    if (const int cut = files_.truncate(fd_); cut < 0) return refused(-cut);
    discardPending_ = false;
  }
  if (size == 0) return std::nullopt;
  const long stored = files_.write(fd_, bytes, size);
  if (stored < 0) return refused(static_cast<int>(-stored));
  if (static_cast<std::size_t>(stored) < size) {
    // The medium took what it could hold and no more.
    closeAtOnce();
    return Failure::DiskFull;
  }
  return std::nullopt;
}

std::optional<Failure> ValueWriter::refused(int error) {
  const Failure failure = files_.failureFor(HostAction::WriteTarget, error);
  if (failure == Failure::DiskFull) closeAtOnce();
  return failure;
}

void ValueWriter::closeAtOnce() {
  // The file keeps what was stored; a failing close adds nothing to "Disk full".
  release();
}

int ValueWriter::release() {
  const int closed = files_.close(fd_);
  fd_ = -1;
  buffer_.reset();
  count_ = 0;
  discardPending_ = false;
  return closed;
}

}  // namespace defmorph::valuetext
