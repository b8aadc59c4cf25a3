#include "batch/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace defmorph::batch {
namespace {

// The published test vectors, and lengths on each side of the padding's
// one-block limit (55 and 56 bytes) and of a whole block (64).
TEST(Sha256, KnownDigests) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases)
    for (const Sha256::Rounds rounds : {Sha256::Rounds::Fastest, Sha256::Rounds::Plain})
      EXPECT_EQ(sha256Hex(c.input, rounds), c.digest) << c.input.size() << " bytes";
}

// Added piece by piece, split anywhere, the digest is the one of the whole,
// whichever rounds take the blocks.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7);
  const std::string whole = sha256Hex(bytes, Sha256::Rounds::Plain);
  for (std::size_t first = 0; first <= bytes.size(); first += 13)
    for (const std::size_t second : {std::size_t{1}, std::size_t{63}, std::size_t{64}}) {
      Sha256 digest;
      const std::string_view view(bytes);
      digest.add(view.substr(0, first));
      digest.add(view.substr(first, second));
      digest.add(view.substr(std::min(view.size(), first + second)));
      EXPECT_EQ(digest.size(), bytes.size());
      EXPECT_EQ(digest.hex(), whole) << first << " + " << second;
    }
}

}  // namespace
}  // namespace defmorph::batch
