#include "batch/recording_files.h"

#include <algorithm>
#include <limits>

namespace defmorph::batch {
namespace {

// The dry run's target: a number no host hands out as a descriptor.
constexpr int TargetInHand = std::numeric_limits<int>::max();

}  // namespace

FileDigest RecordingFiles::target() {
  const std::uint64_t bytes = targetDigest_.size();
  return {bytes, targetDigest_.hex()};
}

int RecordingFiles::openForReading(const std::string& path) {
  const int fd = files_.openForReading(path);
  if (fd >= 0 && sourceFd_ < 0) sourceFd_ = fd;
  return fd;
}

int RecordingFiles::openForWriting(const host::TargetEntry& target) {
  const int fd = dryRun_ ? TargetInHand : files_.openForWriting(target);
  if (fd >= 0) {
    targetFd_ = fd;
    targetDigest_ = Sha256();
  }
  return fd;
}

long RecordingFiles::read(int fd, char* buffer, std::size_t size) {
  const long count = files_.read(fd, buffer, size);
  if (fd != sourceFd_) return count;
  if (count > 0) sourceDigest_.add({buffer, static_cast<std::size_t>(count)});
  sourceEnded_ = count == 0 && size > 0;
  return count;
}

void RecordingFiles::stored(std::span<const host::Piece> pieces, long count) {
  auto left = static_cast<std::size_t>(count > 0 ? count : 0);
  for (const host::Piece& piece : pieces) {
    if (left == 0) break;
    const std::size_t taken = std::min(left, piece.size);
    targetDigest_.add({piece.bytes, taken});
    left -= taken;
  }
}

long RecordingFiles::write(int fd, const char* bytes, std::size_t size) {
  const long count = inHand(fd) ? static_cast<long>(size) : files_.write(fd, bytes, size);
  const host::Piece piece{bytes, size};
  if (fd == targetFd_) stored({&piece, 1}, count);
  return count;
}

long RecordingFiles::writePieces(int fd, std::span<const host::Piece> pieces) {
  long count;
  if (inHand(fd)) {
    count = 0;
    for (const host::Piece& piece : pieces) count += static_cast<long>(piece.size);
  } else {
    count = files_.writePieces(fd, pieces);
  }
  if (fd == targetFd_) stored(pieces, count);
  return count;
}

int RecordingFiles::truncate(int fd) {
  const int result = inHand(fd) ? 0 : files_.truncate(fd);
  if (fd == targetFd_ && result >= 0) targetDigest_ = Sha256();
  return result;
}

int RecordingFiles::lock(int fd) { return inHand(fd) ? 0 : files_.lock(fd); }
int RecordingFiles::sync(int fd) { return inHand(fd) ? 0 : files_.sync(fd); }

int RecordingFiles::identity(int fd, host::FileIdentity& identity) {
  if (!inHand(fd)) return files_.identity(fd, identity);
  // A file of its own, no other's.
  identity = {~std::uint64_t{0}, ~std::uint64_t{0}};
  return 0;
}

int RecordingFiles::checkWritten(int fd, const std::string& path, std::uint64_t stored) {
  return inHand(fd) ? 0 : files_.checkWritten(fd, path, stored);
}

int RecordingFiles::close(int fd) {
  if (inHand(fd)) {
    targetFd_ = -1;
    return 0;
  }
  if (fd == sourceFd_) {
    // The rest of the source, past what the run took, for the digest of
    // the whole file; one that fails to read leaves none.
    char block[16384];
    long count = 0;
    if (!sourceEnded_)
      while ((count = files_.read(fd, block, sizeof block)) > 0)
        sourceDigest_.add({block, static_cast<std::size_t>(count)});
    if (count == 0) {
      const std::uint64_t bytes = sourceDigest_.size();
      source_ = FileDigest{bytes, sourceDigest_.hex()};
    }
    sourceFd_ = -1;
  }
  if (fd == targetFd_) targetFd_ = -1;
  return files_.close(fd);
}

}  // namespace defmorph::batch
