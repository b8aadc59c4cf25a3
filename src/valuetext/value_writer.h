// Writes the target as value text: one line per record, its items separated
// by commas, strings in double quotes, numbers as NumberText.
//   writeString("17.5\xE1", false); writeSingle(1, true)  -> "17.5\xE1",1 CR LF
//   writeString("a\"b", true)                              -> "a"b" CR LF
// Nothing is escaped, trimmed or wrapped, and nothing follows the last line.
//
// Bytes pass through a 512-byte buffer, handed to the file system as one
// write whenever it is full; when a string still has 512 or more bytes to go
// at that moment, those go over directly in one write. Records and line ends
// cause no write of their own; close() hands over the rest.
//
// The hand-overs made while one record is put wait for its end and go to
// the host in one call, at most GatherLimit of them, as they would one
// after the other: where the host stores fewer bytes than that call
// carried, the rest follow one hand-over at a time. So a string's bytes
// must stay as they are until the record's last item has been written.
//
// Every failure is raised as a RunFailure. "Disk full" (fewer bytes stored
// than handed, or no space left) closes the file at once; any other failed
// hand-over leaves it open. Either way the bytes of that hand-over are lost
// and everything handed over before stays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "failure/run_failure.h"
#include "host/files.h"

namespace defmorph::valuetext {

class ValueWriter {
 public:
  static constexpr std::size_t BufferSize = 512;
  static constexpr std::size_t GatherLimit = 16;

  explicit ValueWriter(host::HostFiles& files) : files_(files) {}
  // Releases a file still open without handing anything over; never throws.
  ~ValueWriter();
  ValueWriter(const ValueWriter&) = delete;
  ValueWriter& operator=(const ValueWriter&) = delete;

  // Opens `name` in the current directory for writing, upper-cased or as
  // the existing entry of another mix of case, and writes nothing. An
  // existing file loses its bytes before the first new byte is stored.
  // A failed create leaves no open file and an existing file unchanged.
  // Requires that no file is open.
  //
  // The file is locked for the writer alone until close: another writer
  // that holds it gives "Permission denied", so that two runs never mix
  // their bytes in one file. So does a file that is `source` under another
  // name (a link, or the same name), which would otherwise be cut.
  void create(std::string_view name,
              const std::optional<host::FileIdentity>& source = std::nullopt);

  // Each writes one item, then a comma, or the line end when `last` is set.
  // They require an open file.
  void writeString(std::string_view bytes, bool last);
  void writeSingle(float value, bool last);
  void writeDouble(double value, bool last);

  // Hands over the buffer, waits until the file's bytes have reached the
  // device, and closes the file; nothing when none is open. A device that
  // fails to store them gives "Device fault" or "Disk full" here, as a
  // refused hand-over does. A name that no longer leads to the file, or a
  // file that holds other than the bytes handed over, gives "Path/File
  // access error": the file written is not the one the name shows. The
  // file is closed even when the hand-over, the sync, that check or the
  // close fails.
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  void put(const char* bytes, std::size_t size);
  void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
  void endItem(bool last);
  // Adds a hand-over to those waiting; the full buffer waits in its block
  // and the next block becomes the buffer. At the limit all go over.
  void await(host::Piece piece);
  void awaitBuffer();
  // Hands the waiting pieces over; the buffer moves to the first block.
  void handOverWaiting();
  // Cuts the file if that is still due, then stores the pieces in order
  // (with none, only the cut). Gives the failure, if any; "Disk full" has
  // then already closed the file.
  std::optional<failure::Failure> handOver(std::span<const host::Piece> pieces);
  std::optional<failure::Failure> handOverOne(const host::Piece& piece);
  std::optional<failure::Failure> refused(int error);
  void closeAtOnce();
  // Closes the descriptor and forgets the file; gives the close's result.
  int release();

  host::HostFiles& files_;
  int fd_ = -1;
  // The host's name of the open file, and the bytes it took since the cut.
  std::string path_;
  std::uint64_t stored_ = 0;
  // GatherLimit blocks for full buffers that wait, and one for the buffer.
  std::unique_ptr<char[]> blocks_;
  char* buffer_ = nullptr;
  std::size_t count_ = 0;
  std::array<host::Piece, GatherLimit> waiting_{};
  std::size_t waitingCount_ = 0;
  std::size_t blocksWaiting_ = 0;
  // The file's previous contents are still to be discarded.
  bool discardPending_ = false;
};

}  // namespace defmorph::valuetext
