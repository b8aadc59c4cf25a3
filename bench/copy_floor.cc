// The floor of a batch: the least a program can do that makes each
// source's folder below OUT and copies the source into it, JOBS at a time
// on threads of one process. No conversion, digest, lock, sync, rename or
// record: the file work of defmorph-batch and nothing else.
//
//   copy_floor JOBS SRC OUT LIST
//
// LIST holds the sources' paths below SRC, each ending in a NUL (find
// -printf '%P\0'); source a/B.DEF is copied to OUT/a/B.DEF/SOURCE.DEF.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

bool makeFolders(int top, const std::string& path) {
  for (std::size_t at = path.find('/');; at = path.find('/', at + 1)) {
    const std::string prefix = path.substr(0, at);
    if (mkdirat(top, prefix.c_str(), 0777) < 0 && errno != EEXIST) return false;
    if (at == std::string::npos) return true;
  }
}

bool copy(int source, int output, const std::string& path) {
  if (!makeFolders(output, path)) return false;
  const int from = openat(source, path.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  const std::string copy = path + "/SOURCE.DEF";
  const int to = openat(output, copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool done = to >= 0;
  char block[65536];
  for (ssize_t count; done && (count = read(from, block, sizeof block)) > 0;)
    done = write(to, block, static_cast<std::size_t>(count)) == count;
  close(from);
  if (to >= 0) close(to);
  return done;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: copy_floor JOBS SRC OUT LIST\n");
    return 2;
  }
  const int jobs = std::atoi(argv[1]);
  mkdir(argv[3], 0777);
  const int source = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int output = open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::FILE* list = std::fopen(argv[4], "rb");
  if (jobs < 1 || source < 0 || output < 0 || list == nullptr) {
    std::perror("copy_floor");
    return 2;
  }
  std::vector<std::string> paths;
  std::string path;
  for (int c; (c = std::fgetc(list)) != EOF;) {
    if (c != '\0') {
      path += static_cast<char>(c);
    } else if (!path.empty()) {
      paths.push_back(path);
      path.clear();
    }
  }
  std::fclose(list);

  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int job = 0; job < jobs; ++job)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < paths.size();)
        if (!copy(source, output, paths[i])) ++failed;
    });
  for (std::thread& thread : threads) thread.join();
  return failed > 0 ? 1 : 0;
}
