// The batch's files and folders, reached by descriptor: each folder of a
// path opened relative to the one before it, never through a link, so that
// a name swapped mid-run leads nowhere outside the trees. Errors come back
// as errno values and their reasons, never thrown. POSIX only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "batch/batch_host.h"

namespace defmorph::batch {

// The system's text for the errno `error`, as "No such file or directory".
std::string reasonFor(int error);

// Reads `fd` to its end into `bytes`; 0, or the errno of a failed read.
int readAll(int fd, std::string& bytes);

// Opens the regular file `name` of `directory` for reading, with
// `extraFlags` (O_NOFOLLOW) added; 0 with `fd` set (and `opened`, when
// given, what fstat says of it), or the errno, with `fd` still to be closed
// when it is not negative. A folder gives EISDIR; a FIFO or device put
// there gives ENODEV rather than being waited on.
int openFileBelow(int directory, const std::string& name, int extraFlags, int& fd,
                  struct stat* opened = nullptr);

// The folder `path` below `top`, each part opened without following a link
// and, when `create`, made first; its descriptor, or the negated errno.
// `made` tells whether its last part was made now, and so holds nothing.
int openFolder(int top, std::string_view path, bool create, bool* made = nullptr);

// Makes every missing folder of an absolute or relative path, as mkdir -p;
// 0, or the errno.
int makeFolders(const std::string& path);

// The size and SHA-256 of the regular file `path` at any depth below `top`,
// read through in blocks: its folders opened one by one, so that no path
// grows past what the system takes in one call, and none of them through a
// link. "" or the reason it could not be read.
std::string digestBelow(int top, const std::string& path, int extraFlags, FileDigest& digest);

}  // namespace defmorph::batch
