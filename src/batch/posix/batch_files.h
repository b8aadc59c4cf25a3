// The batch's files and folders, reached by descriptor: each folder of a
// path opened relative to the one before it, never through a link, so that
// a name swapped mid-run leads nowhere outside the trees. Errors come back
// as errno values and their reasons, never thrown. POSIX only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace defmorph::batch {

// The system's text for the errno `error`, as "No such file or directory".
std::string reasonFor(int error);

// An open descriptor, closed when it goes out of scope; -1 holds none.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held, then holds `fd`.
  void reset(int fd);

 private:
  int fd_;
};

// Reads `fd` to its end into `bytes`, keeping at most `most` of them (the
// rest is read and dropped, so a writer is never left blocked); 0, or the
// errno of a failed read.
int readAll(int fd, std::string& bytes, std::size_t most = SIZE_MAX);

// Writes all of `bytes` after interruptions and short writes; 0, or the
// errno of a failed write.
int writeAll(int fd, std::string_view bytes);

// Opens the regular file `path` below `directory` for reading, with
// `extraFlags` (O_NOFOLLOW) added; 0 with `fd` set, or the errno, with `fd`
// still to be closed when it is not negative. A folder gives EISDIR; a FIFO
// or device put there gives ENODEV rather than being waited on.
int openFileBelow(int directory, const std::string& path, int extraFlags, int& fd);

// Reads the regular file `path` below `directory` into `bytes`: "" or the
// reason it could not be.
std::string readFileBelow(int directory, const std::string& path, int extraFlags,
                          std::string& bytes);

// The folder `path` below `top`, each part opened without following a link
// and made first when `create`; its descriptor, or the negated errno.
int openFolder(int top, const std::string& path, bool create);

// Makes every missing folder of an absolute or relative path, as mkdir -p;
// 0, or the errno.
int makeFolders(const std::string& path);

// A file at any depth below `top`, read as readFileBelow() does: its
// folders opened one by one, so that no path grows past what the system
// takes in one call, and none of them through a link.
std::string readFileAnyDepth(int top, const std::string& path, int extraFlags, std::string& bytes);

}  // namespace defmorph::batch
