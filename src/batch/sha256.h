// SHA-256 of a byte string, as lower-case hexadecimal, for telling whether a
// file is the one a manifest recorded; taken at once, or piece by piece as
// the bytes pass (a source as it is read, a target as it is written).
//   sha256Hex("abc") -> "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace defmorph::batch {

class Sha256 {
 public:
  // The processor's SHA instructions where it has them, or the rounds in
  // plain arithmetic: the same digest either way.
  enum class Rounds { Fastest, Plain };

  explicit Sha256(Rounds rounds = Rounds::Fastest);
  void add(std::string_view bytes);
  // The digest of everything added; the object is spent after it.
  std::string hex();
  std::uint64_t size() const { return size_; }

 private:
  std::array<std::uint32_t, 8> state_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  void (*compress_)(std::array<std::uint32_t, 8>&, const unsigned char*);
  unsigned char block_[64];
  std::size_t filled_ = 0;
  std::uint64_t size_ = 0;
};

std::string sha256Hex(std::string_view bytes, Sha256::Rounds rounds = Sha256::Rounds::Fastest);

}  // namespace defmorph::batch
