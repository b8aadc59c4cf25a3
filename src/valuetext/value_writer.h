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
// The hand-overs wait and go to the host in one call, as they would one
// after the other, once they come to HandOverLimit bytes or the buffers
// waiting fill their stretch: where the host stores fewer bytes than that
// call carried, the rest follow one hand-over at a time. Full buffers wait
// where they are, one after another; a string's rest waits where it lies
// when the string lasts until close() and is copied after the buffers
// otherwise. Each hand-over keeps the progress at which it was made, and a
// failure of one that waited is raised with that progress (madeAt), so the
// step reported is the one at which handing it over alone would have
// failed.
//
// Every failure is raised as a RunFailure. "Disk full" (fewer bytes stored
// than handed, or no space left) closes the file at once; any other failed
// hand-over leaves it open. Either way the bytes of that hand-over are lost
// and everything handed over before stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "failure/progress.h"
#include "failure/run_failure.h"
#include "host/files.h"
#include "valuetext/number_text.h"
#include "valuetext/string_space.h"

namespace defmorph::valuetext {

class ValueWriter {
 public:
  static constexpr std::size_t BufferSize = 512;
  // Hand-overs waiting are handed over once they come to this many bytes:
  // enough that a disk's cost per call no longer counts.
  static constexpr std::size_t HandOverLimit = std::size_t{1} << 20;
  // Room for waiting buffers and copied rests, and for the hand-overs that
  // wait. A writer starts with the first room and takes the full one after
  // its first call where the rest of a source's region holds it, so that a
  // small target touches a page or two of it. Without a region the first
  // room serves to the end: a call for every 16 KiB costs less than the
  // fresh small pages a full room would fault on the heap.
  static constexpr std::size_t StretchSize = std::size_t{256} << 10;
  static constexpr std::size_t FirstStretchSize = std::size_t{16} << 10;
  // The first room whole: its stretch and its record of up to 64 waiting
  // hand-overs. Memory of this size can be lent to create().
  static constexpr std::size_t FirstMostWaiting = 64;
  static constexpr std::size_t FirstRoomSize =
      FirstMostWaiting * (sizeof(host::Piece) + sizeof(failure::Progress)) + FirstStretchSize;

  // How long a string handed to writeString stays as it is.
  enum class Lifetime {
    Call,   // only during the call: what waits of it is copied
    Close,  // until close(), or until the writer is gone
  };

  explicit ValueWriter(host::HostFiles& files) : files_(files) {}
  // Releases a file still open without handing anything over; never throws.
  ~ValueWriter();
  ValueWriter(const ValueWriter&) = delete;
  ValueWriter& operator=(const ValueWriter&) = delete;

  // Opens the entry `target` for writing (as findTarget found it, before
  // the run: the same entry its other steps meet), and writes nothing. An
  // existing file loses its bytes before the first new byte is stored.
  // A failed create leaves no open file, no new file, and an existing file
  // unchanged. Requires that no file is open.
  //
  // The file is locked for the writer alone until close: another writer
  // that holds it gives "Permission denied", so that two runs never mix
  // their bytes in one file. So does a file that is `source` under another
  // name (a link, or the same name), which would otherwise be cut.
  //
  // `firstRoom`, when it holds FirstRoomSize bytes or more, is taken as the
  // first room instead of memory of the writer's own: bytes whose pages are
  // already in, such as a spent read block. It must stay until the writer
  // is gone or creates again, and is never given back.
  void create(const host::TargetEntry& target,
              const std::optional<host::FileIdentity>& source = std::nullopt,
              std::span<char> firstRoom = {});
  // The same for the entry findTarget finds for `name` now.
  void create(std::string_view name, const std::optional<host::FileIdentity>& source = std::nullopt,
              std::span<char> firstRoom = {});

  // The run's progress, recorded with every hand-over; a waiting hand-over
  // that fails raises its failure with the progress it was made at.
  // Without it nothing is recorded.
  void followProgress(const failure::Progress& progress) { progress_ = &progress; }

  // Each writes one item, then a comma, or the line end when `last` is set.
  // They require an open file.
  void writeString(std::string_view bytes, bool last, Lifetime lifetime = Lifetime::Call);
  void writeSingle(float value, bool last);
  void writeDouble(double value, bool last);

  // Hands over the buffer, waits until the file's bytes have reached the
  // device, and closes the file; nothing when none is open. A device that
  // fails to store them gives "Device fault" or "Disk full" here, as a
  // refused hand-over does. A name that no longer leads to the file, or a
  // file of another length than the bytes handed over, gives "Path/File
  // access error": the file written is not the one the name shows. The
  // file is closed even when the hand-over, the sync, that check or the
  // close fails.
  void close();
  bool isOpen() const { return fd_ >= 0; }

  // Hands over what waits, the buffer not included. A run that ends on a
  // failure of its own calls it first: these hand-overs were made before
  // that failure, so a failure of theirs is the one to report.
  void handOverWaiting();

 private:
  // Room for hand-overs that wait: the pieces, the progress at which each
  // was made, and the stretch, in one piece of memory (none without
  // memory). Unless lent, it is a long string's storage: the rest of a
  // source's region where there is one, whose pages are cleared anyway.
  struct Release {
    std::size_t size;
    bool lent;  // not the writer's to give back
    void operator()(char* bytes) const {
      if (!lent) deallocateString(bytes, size);
    }
  };
  struct Room {
    std::unique_ptr<char[], Release> storage;
    host::Piece* pieces = nullptr;
    failure::Progress* madeAt = nullptr;
    char* stretch = nullptr;
    std::size_t most = 0;  // hand-overs that may wait
    std::size_t stretchSize = 0;
  };
  static Room makeRoom(std::size_t most, std::size_t stretchSize,
                       void* (*allocate)(std::size_t) noexcept);
  static Room lentRoom(std::span<char> bytes);
  // Lays the pieces, the progress and the stretch out in `room.storage`.
  static void layRoom(Room& room, std::size_t most, std::size_t stretchSize);
  // A failed hand-over: why, and which of those handed over in one go.
  struct Refusal {
    failure::Failure why;
    std::size_t index;
  };

  // Bytes that leave the buffer short of full are only copied; the rest
  // of the work is for those that fill it.
  void put(const char* bytes, std::size_t size, Lifetime lifetime = Lifetime::Call) {
    if (size < BufferSize - count_) [[likely]] {
      std::memcpy(buffer_ + count_, bytes, size);
      count_ += size;
      return;
    }
    putFilling(bytes, size, lifetime);
  }
  void put(std::string_view bytes) { put(bytes.data(), bytes.size()); }
  void putFilling(const char* bytes, std::size_t size, Lifetime lifetime);
  void endItem(bool last);
  // The comma or line end at `out`, in the buffer's room; gives its end.
  static char* endItemAt(char* out, bool last);
  void writeNumber(double value, NumberFormat format, bool last);
  // The items that fill the buffer, piece by piece.
  [[gnu::noinline]] void writeFillingString(std::string_view bytes, bool last, Lifetime lifetime);
  [[gnu::noinline]] void writeFillingNumber(double value, NumberFormat format, bool last);
  // The full buffer waits where it is and the buffer moves on after it.
  void awaitBuffer();
  // A long string's rest waits as a hand-over of its own.
  void awaitRest(const char* bytes, std::size_t size, Lifetime lifetime);
  void await(const char* bytes, std::size_t size);
  // Hands the waiting ones over when they have come to a call's worth.
  void handOverWhenFull();
  // A failed hand-over among those that waited: why, and where it was made.
  struct WaitingRefusal {
    failure::Failure why;
    std::optional<failure::Progress> madeAt;
    [[noreturn]] void raise() const;
  };
  // Hands the waiting ones over; gives the failure of the first that fails.
  std::optional<WaitingRefusal> handOverAll();
  // Cuts the file if that is still due, then stores the pieces in order
  // (with none, only the cut). Gives the failure, if any; "Disk full" has
  // then already closed the file.
  std::optional<Refusal> handOver(std::span<const host::Piece> pieces);
  std::optional<failure::Failure> handOverOne(const host::Piece& piece);
  failure::Failure refused(int error);
  void closeAtOnce();
  // Closes the descriptor and forgets the file; gives the close's result.
  int release();

  // Every hand-over but the close's is of a buffer's size at least.
  static constexpr std::size_t MostWaiting = StretchSize / BufferSize;
  static_assert(MostWaiting * (sizeof(host::Piece) + sizeof(failure::Progress)) + StretchSize <=
                RegionSpare);

  host::HostFiles& files_;
  const failure::Progress* progress_ = nullptr;
  int fd_ = -1;
  // The host's name of the open file, and the bytes it took since the cut.
  std::string path_;
  std::uint64_t stored_ = 0;
  // The stretch holds waiting buffers and copied rests, then the buffer.
  Room room_;
  std::size_t stretchUsed_ = 0;
  char* buffer_ = nullptr;
  std::size_t count_ = 0;
  std::size_t waitingCount_ = 0;
  std::size_t waitingBytes_ = 0;
  // The file's previous contents are still to be discarded.
  bool discardPending_ = false;
};

}  // namespace defmorph::valuetext
