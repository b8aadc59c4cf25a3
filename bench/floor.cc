// The floor: the least a conversion can cost on this machine. A bare static
// program that makes the same file calls as a conversion of one source, in
// the same sizes and order, and does nothing else: it reads the source,
// creates and cuts the target, writes it, syncs it and closes it. The calls
// come from a pattern file that record_pattern.py takes from the program's
// own run, so the floor follows the program's reads and writes wherever
// they go. It converts nothing, but it keeps what it reads until the target
// is written, as a conversion must (the source is closed before the target
// is made), in memory got the cheapest way there is: one mapping advised
// for large pages. The pieces written are the source's bytes in turn.
//
//   floor SOURCE TARGET PATTERN
//
// A pattern line is one call: "r N" (read N bytes of the source), "w N"
// (write N bytes), "v N1 N2 ..." (one gathered write of those pieces),
// "t" (cut the target to length 0) or "s" (sync it).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t LargePage = std::size_t{2} << 20;
// Below this a large page, cleared whole, costs more than the small pages'
// faults: measured on this floor, 1.14x at 100 KB and 0.95x at 450 KB.
constexpr std::size_t LargeFrom = std::size_t{256} << 10;

[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

std::vector<char> wholeFile(const char* path) {
  const int fd = open(path, O_RDONLY);
  if (fd < 0) fail(path);
  std::vector<char> bytes;
  char block[65536];
  for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;)
    bytes.insert(bytes.end(), block, block + got);
  close(fd);
  bytes.push_back('\0');
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: floor SOURCE TARGET PATTERN\n", stderr);
    return 2;
  }
  const std::vector<char> pattern = wholeFile(argv[3]);

  int source = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (source < 0) fail(argv[1]);
  struct stat info;
  if (fstat(source, &info) != 0) fail("fstat");
  // Room for the whole source and for the largest read at its end, in
  // pages of 4 KiB or, where that is cheaper, in large pages of 2 MiB: one
  // fault and one cleared page instead of 512 faults.
  const std::size_t size = static_cast<std::size_t>(info.st_size) + (std::size_t{1} << 20);
  const bool large = static_cast<std::size_t>(info.st_size) >= LargeFrom;
  const std::size_t length = large ? (size + LargePage - 1) / LargePage * LargePage : size;
  char* mapped =
      static_cast<char*>(mmap(nullptr, length + (large ? LargePage : 0), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (mapped == MAP_FAILED) fail("mmap");
  if (large) {
    mapped += (LargePage - reinterpret_cast<std::uintptr_t>(mapped) % LargePage) % LargePage;
    madvise(mapped, length, MADV_HUGEPAGE);
  }
  char* const bytes = mapped;
  std::size_t filled = 0;

  int target = -1;
  std::size_t next = 0;  // where the next piece starts among the bytes read
  const auto piece = [&](std::size_t length) {
    if (next + length > filled) next = 0;
    char* const at = bytes + next;
    next += length;
    return at;
  };
  iovec vectors[1024];

  for (const char* line = pattern.data(); *line != '\0';) {
    char* end;
    switch (*line) {
      case 'r': {
        const std::size_t length = std::strtoul(line + 1, &end, 10);
        const ssize_t got = read(source, bytes + filled, length);
        if (got < 0) fail("read");
        filled += static_cast<std::size_t>(got);
        break;
      }
      case 'w': {
        if (target < 0) fail("write before the target is open");
        const std::size_t length = std::strtoul(line + 1, &end, 10);
        if (write(target, piece(length), length) < 0) fail("write");
        break;
      }
      case 'v': {
        if (target < 0) fail("writev before the target is open");
        int count = 0;
        end = const_cast<char*>(line + 1);
        for (std::size_t length; count < 1024 && (length = std::strtoul(end, &end, 10)) > 0;)
          vectors[count++] = {piece(length), length};
        if (writev(target, vectors, count) < 0) fail("writev");
        break;
      }
      case 't':
        close(source);
        source = -1;
        target = open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (target < 0) fail(argv[2]);
        if (ftruncate(target, 0) != 0) fail("ftruncate");
        end = const_cast<char*>(line + 1);
        break;
      case 's':
        if (fsync(target) != 0) fail("fsync");
        end = const_cast<char*>(line + 1);
        break;
      default:
        fail("unknown pattern line");
    }
    line = std::strchr(end, '\n');
    if (line == nullptr) break;
    ++line;
  }
  if (target >= 0 && close(target) != 0) fail("close");
  return 0;
}
