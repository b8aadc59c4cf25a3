// SHA-256 of a byte string, as lower-case hexadecimal, for telling whether a
// file is the one a manifest recorded.
//   sha256Hex("abc") -> "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
#pragma once

#include <string>
#include <string_view>

namespace defmorph::batch {

std::string sha256Hex(std::string_view bytes);

}  // namespace defmorph::batch
