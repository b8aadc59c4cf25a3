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
using host::FileIdentity;
using host::HostAction;
using host::Piece;

ValueWriter::~ValueWriter() {
  if (isOpen()) files_.close(fd_);
}

void ValueWriter::create(std::string_view name, const std::optional<FileIdentity>& source) {
  const std::string path = findTarget(name, files_, files_);

  // A file without any write permission is read-only, even to root, who
  // could otherwise open it. A directory is refused by the host itself.
  if (const int mode = files_.permissions(path); mode >= 0 && (mode & 0222) == 0)
    failure::raise(Failure::PathFileAccessError);

  // Taken before opening, so that a failure leaves no file behind.
  std::unique_ptr<char[]> blocks(new (std::nothrow) char[(GatherLimit + 1) * BufferSize]);
  if (blocks == nullptr) failure::raise(Failure::OutOfMemory);

  const int fd = files_.openForWriting(path);
  if (fd < 0) files_.raiseFailure(HostAction::CreateTarget, -fd);
  // Nothing is cut yet: a refusal here leaves the file as it was.
  const auto refuse = [&](Failure why) {
    files_.close(fd);
    failure::raise(why);
  };
  const auto refuseFor = [&](int rc) { refuse(files_.failureFor(HostAction::CreateTarget, -rc)); };
  if (source) {
    FileIdentity target;
    if (const int rc = files_.identity(fd, target); rc < 0) refuseFor(rc);
    if (target == *source) refuse(Failure::PermissionDenied);
  }
  if (const int rc = files_.lock(fd); rc < 0) refuseFor(rc);

  fd_ = fd;
  path_ = path;
  stored_ = 0;
  blocks_ = std::move(blocks);
  buffer_ = blocks_.get();
  count_ = waitingCount_ = blocksWaiting_ = 0;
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
  // A record cut short by a failure elsewhere still goes over as far as it
  // was put, the buffer last. The limit leaves room for the buffer.
  if (count_ > 0) waiting_[waitingCount_++] = {buffer_, count_};
  std::optional<Failure> failure = handOver({waiting_.data(), waitingCount_});
  waitingCount_ = count_ = 0;
  // Written back now, so that a device that cannot store the bytes is
  // reported here instead of after the file has been called saved.
  if (!failure && isOpen()) {
    if (const int synced = files_.sync(fd_); synced < 0) failure = refused(-synced);
  }
  // Checked with the lock still held: after this the file is called saved.
  if (!failure && isOpen()) {
    if (const int checked = files_.checkWritten(fd_, path_, stored_); checked < 0)
      failure = files_.failureFor(HostAction::CloseTarget, -checked);
  }
  if (isOpen()) {
    const int closed = release();
    if (closed < 0 && !failure) failure = files_.failureFor(HostAction::CloseTarget, -closed);
  }
  if (failure) failure::raise(*failure);
}

void ValueWriter::put(const char* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t taken = std::min(size, BufferSize - count_);
    std::memcpy(buffer_ + count_, bytes, taken);
    count_ += taken;
    bytes += taken;
    size -= taken;
    if (count_ == BufferSize) {
      awaitBuffer();
      if (size >= BufferSize) {
        await({bytes, size});
        return;
      }
    }
  }
}

void ValueWriter::endItem(bool last) {
  if (!last) return put(",", 1);
  put("\r\n", 2);
  if (waitingCount_ > 0) handOverWaiting();
}

void ValueWriter::awaitBuffer() {
  const Piece full{buffer_, BufferSize};
  ++blocksWaiting_;
  buffer_ = blocks_.get() + blocksWaiting_ * BufferSize;
  count_ = 0;
  await(full);
}

void ValueWriter::await(Piece piece) {
  waiting_[waitingCount_++] = piece;
  if (waitingCount_ == GatherLimit) handOverWaiting();
}

void ValueWriter::handOverWaiting() {
  const std::optional<Failure> failure = handOver({waiting_.data(), waitingCount_});
  waitingCount_ = 0;
  if (!isOpen()) failure::raise(*failure);
  // After a failure, what the record put since is lost with it, as if it
  // had never been put: the run ends there.
  if (failure) count_ = 0;
  std::memmove(blocks_.get(), buffer_, count_);
  buffer_ = blocks_.get();
  blocksWaiting_ = 0;
  if (failure) failure::raise(*failure);
}

std::optional<Failure> ValueWriter::handOver(std::span<const Piece> pieces) {
  if (discardPending_) {
    if (const int cut = files_.truncate(fd_); cut < 0) return refused(-cut);
    discardPending_ = false;
  }
  if (pieces.empty()) return std::nullopt;
  if (pieces.size() == 1) return handOverOne(pieces.front());

  const long stored = files_.writePieces(fd_, pieces);
  if (stored < 0) return refused(static_cast<int>(-stored));
  stored_ += static_cast<std::uint64_t>(stored);
  // Where the host stopped: inside a piece the medium took what it could
  // hold, as that piece alone would have found; between two pieces the
  // rest go over one at a time, each to its own outcome.
  std::size_t left = static_cast<std::size_t>(stored);
  std::size_t next = 0;
  while (next < pieces.size() && left >= pieces[next].size) left -= pieces[next++].size;
  if (next == pieces.size()) return std::nullopt;
  if (left > 0 || next == 0) {
    closeAtOnce();
    return Failure::DiskFull;
  }
  for (; next < pieces.size(); ++next)
    if (auto failure = handOverOne(pieces[next])) return failure;
  return std::nullopt;
}

std::optional<Failure> ValueWriter::handOverOne(const Piece& piece) {
  const long stored = files_.write(fd_, piece.bytes, piece.size);
  if (stored < 0) return refused(static_cast<int>(-stored));
  stored_ += static_cast<std::uint64_t>(stored);
  if (static_cast<std::size_t>(stored) < piece.size) {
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
  blocks_.reset();
  buffer_ = nullptr;
  count_ = waitingCount_ = blocksWaiting_ = 0;
  discardPending_ = false;
  return closed;
}

}  // namespace defmorph::valuetext
