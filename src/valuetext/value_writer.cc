#include "valuetext/value_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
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

void ValueWriter::create(std::string_view name, const std::optional<FileIdentity>& source,
                         std::span<char> firstRoom) {
  create(findTarget(name, files_, files_), source, firstRoom);
}

void ValueWriter::create(const host::TargetEntry& target, const std::optional<FileIdentity>& source,
                         std::span<char> firstRoom) {
  const std::string& path = target.path;

  // A file without any write permission is read-only, even to root, who
  // could otherwise open it. A directory is refused by the host itself.
  if (const int mode = files_.permissions(path); mode >= 0 && (mode & 0222) == 0)
    failure::raise(Failure::PathFileAccessError);

  // Taken before opening, so that a failure leaves no file behind.
  Room room = firstRoom.size() >= FirstRoomSize
                  ? lentRoom(firstRoom)
                  : makeRoom(FirstMostWaiting, FirstStretchSize, allocateBuffer);
  if (room.storage == nullptr) failure::raise(Failure::OutOfMemory);

  const int fd = files_.openForWriting(target);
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
  room_ = std::move(room);
  buffer_ = room_.stretch;
  count_ = stretchUsed_ = waitingBytes_ = waitingCount_ = 0;
  // Cutting waits for the first hand-over: create itself changes nothing in
  // an existing file, and a failing cut is that hand-over's failure.
  discardPending_ = true;
}

// An item whose bytes leave the buffer short of full, as most do, is laid
// there in one go: its pieces one after another would fill nothing either.
inline char* ValueWriter::endItemAt(char* out, bool last) {
  if (last) {
    *out++ = '\r';
    *out++ = '\n';
  } else {
    *out++ = ',';
  }
  return out;
}

void ValueWriter::writeString(std::string_view bytes, bool last, Lifetime lifetime) {
  // Two quotes and a line end at most.
  if (bytes.size() + 4 < BufferSize - count_) [[likely]] {
    char* out = buffer_ + count_;
    *out++ = '"';
    std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
    *out++ = '"';
    count_ = static_cast<std::size_t>(endItemAt(out, last) - buffer_);
    return;
  }
  writeFillingString(bytes, last, lifetime);
}

void ValueWriter::writeFillingString(std::string_view bytes, bool last, Lifetime lifetime) {
  put("\"", 1);
  put(bytes.data(), bytes.size(), lifetime);
  put("\"", 1);
  endItem(last);
}

inline void ValueWriter::writeNumber(double value, NumberFormat format, bool last) {
  if (NumberText::MaxSize + 2 < BufferSize - count_) [[likely]] {
    char* const out = NumberText::write(buffer_ + count_, value, format);
    count_ = static_cast<std::size_t>(endItemAt(out, last) - buffer_);
    return;
  }
  writeFillingNumber(value, format, last);
}

void ValueWriter::writeFillingNumber(double value, NumberFormat format, bool last) {
  put(NumberText(value, format).view());
  endItem(last);
}

void ValueWriter::writeSingle(float value, bool last) {
  writeNumber(static_cast<double>(value), SingleFormat, last);
}

void ValueWriter::writeDouble(double value, bool last) { writeNumber(value, DoubleFormat, last); }

void ValueWriter::close() {
  if (!isOpen()) return;
  // A record cut short by a failure elsewhere still goes over as far as it
  // was put, the buffer last, right after the bytes that wait.
  if (count_ > 0) {
    await(buffer_, count_);
    count_ = 0;
  }
  std::optional<WaitingRefusal> failure = handOverAll();
  // Written back now, so that a device that cannot store the bytes is
  // reported here instead of after the file has been called saved.
  if (!failure && isOpen()) {
    if (const int synced = files_.sync(fd_); synced < 0)
      failure = WaitingRefusal{refused(-synced), std::nullopt};
  }
  // Checked with the lock still held: after this the file is called saved.
  if (!failure && isOpen()) {
    if (const int checked = files_.checkWritten(fd_, path_, stored_); checked < 0)
      failure = WaitingRefusal{files_.failureFor(HostAction::CloseTarget, -checked), std::nullopt};
  }
  if (isOpen()) {
    const int closed = release();
    if (closed < 0 && !failure)
      failure = WaitingRefusal{files_.failureFor(HostAction::CloseTarget, -closed), std::nullopt};
  }
  if (failure) failure->raise();
}

void ValueWriter::handOverWaiting() {
  if (!isOpen() || waitingCount_ == 0) return;
  const char* const buffer = buffer_;
  if (const std::optional<WaitingRefusal> failure = handOverAll()) {
    // What was put after the failing hand-over is lost with it, as if it
    // had never been put: the run ends there.
    count_ = 0;
    buffer_ = room_.stretch;
    failure->raise();
  }
  // Past its first call a target takes the full room in the region's rest;
  // without a region or room in it, it goes on in the first.
  if (room_.most < MostWaiting) {
    if (Room full = makeRoom(MostWaiting, StretchSize, allocateSpareBuffer);
        full.storage != nullptr) {
      std::memcpy(full.stretch, buffer, count_);
      room_ = std::move(full);
      buffer_ = room_.stretch;
      stretchUsed_ = 0;
      return;
    }
  }
  std::memmove(room_.stretch, buffer, count_);
  buffer_ = room_.stretch;
  stretchUsed_ = 0;
}

ValueWriter::Room ValueWriter::makeRoom(std::size_t most, std::size_t stretchSize,
                                        void* (*allocate)(std::size_t) noexcept) {
  Room room;
  const std::size_t size = most * (sizeof(Piece) + sizeof(failure::Progress)) + stretchSize;
  room.storage = {static_cast<char*>(allocate(size)), {size, false}};
  if (room.storage != nullptr) layRoom(room, most, stretchSize);
  return room;
}

ValueWriter::Room ValueWriter::lentRoom(std::span<char> bytes) {
  Room room;
  room.storage = {bytes.data(), {bytes.size(), true}};
  layRoom(room, FirstMostWaiting, FirstStretchSize);
  return room;
}

void ValueWriter::layRoom(Room& room, std::size_t most, std::size_t stretchSize) {
  const std::size_t progressAt = most * sizeof(Piece);
  const std::size_t stretchAt = progressAt + most * sizeof(failure::Progress);
  // Pieces first, then the progress (of a smaller alignment), then bytes.
  static_assert(alignof(failure::Progress) <= alignof(Piece));
  room.pieces = reinterpret_cast<Piece*>(room.storage.get());
  std::uninitialized_default_construct_n(room.pieces, most);
  room.madeAt = reinterpret_cast<failure::Progress*>(room.storage.get() + progressAt);
  std::uninitialized_default_construct_n(room.madeAt, most);
  room.stretch = room.storage.get() + stretchAt;
  room.most = most;
  room.stretchSize = stretchSize;
}

void ValueWriter::putFilling(const char* bytes, std::size_t size, Lifetime lifetime) {
  while (size > 0) {
    const std::size_t taken = std::min(size, BufferSize - count_);
    std::memcpy(buffer_ + count_, bytes, taken);
    count_ += taken;
    bytes += taken;
    size -= taken;
    if (count_ == BufferSize) {
      awaitBuffer();
      if (size >= BufferSize) return awaitRest(bytes, size, lifetime);
    }
  }
}

void ValueWriter::endItem(bool last) { last ? put("\r\n", 2) : put(",", 1); }

void ValueWriter::awaitBuffer() {
  count_ = 0;
  await(buffer_, BufferSize);
  stretchUsed_ += BufferSize;
  buffer_ += BufferSize;
  handOverWhenFull();
}

void ValueWriter::awaitRest(const char* bytes, std::size_t size, Lifetime lifetime) {
  if (lifetime == Lifetime::Close) {
    await(bytes, size);
    return handOverWhenFull();
  }
  if (size > room_.stretchSize - BufferSize - stretchUsed_) handOverWaiting();
  if (size <= room_.stretchSize - BufferSize - stretchUsed_) {
    std::memcpy(buffer_, bytes, size);
    await(buffer_, size);
    stretchUsed_ += size;
    buffer_ += size;
    return handOverWhenFull();
  }
  // Longer than the stretch can hold: it goes over at once, from where it is.
  const Piece piece{bytes, size};
  if (const auto refusal = handOver({&piece, 1})) failure::raise(refusal->why);
}

void ValueWriter::await(const char* bytes, std::size_t size) {
  room_.pieces[waitingCount_] = {bytes, size};
  room_.madeAt[waitingCount_++] = progress_ ? *progress_ : failure::Progress{};
  waitingBytes_ += size;
}

void ValueWriter::handOverWhenFull() {
  // The buffer keeps its room after what waits in the stretch, and the
  // close's hand-over its place among the waiting.
  if (waitingBytes_ >= HandOverLimit || waitingCount_ + 1 >= room_.most ||
      room_.stretchSize - stretchUsed_ < BufferSize)
    handOverWaiting();
}

void ValueWriter::WaitingRefusal::raise() const {
  if (madeAt) failure::raise(why, *madeAt);
  failure::raise(why);
}

std::optional<ValueWriter::WaitingRefusal> ValueWriter::handOverAll() {
  const std::size_t count = waitingCount_;
  waitingCount_ = waitingBytes_ = 0;
  const std::optional<Refusal> refusal = handOver({room_.pieces, count});
  if (!refusal) return std::nullopt;
  if (progress_ != nullptr && refusal->index < count)
    return WaitingRefusal{refusal->why, room_.madeAt[refusal->index]};
  return WaitingRefusal{refusal->why, std::nullopt};
}

std::optional<ValueWriter::Refusal> ValueWriter::handOver(std::span<const Piece> pieces) {
  if (discardPending_) {
    if (const int cut = files_.truncate(fd_); cut < 0) return Refusal{refused(-cut), 0};
    discardPending_ = false;
  }
  if (pieces.empty()) return std::nullopt;
  if (pieces.size() == 1) {
    if (const auto failure = handOverOne(pieces.front())) return Refusal{*failure, 0};
    return std::nullopt;
  }

  const long stored = files_.writePieces(fd_, pieces);
  if (stored < 0) return Refusal{refused(static_cast<int>(-stored)), 0};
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
    return Refusal{Failure::DiskFull, next};
  }
  for (; next < pieces.size(); ++next)
    if (const auto failure = handOverOne(pieces[next])) return Refusal{*failure, next};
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

Failure ValueWriter::refused(int error) {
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
  // The stretch stays until the next create: a failing hand-over still
  // reads where it was made.
  buffer_ = nullptr;
  count_ = stretchUsed_ = waitingBytes_ = waitingCount_ = 0;
  discardPending_ = false;
  return closed;
}

}  // namespace defmorph::valuetext
