// UTF-8 as the manifest and the terminal take it.
#pragma once

#include <cstddef>
#include <string_view>

namespace defmorph::batch {

// The length of the UTF-8 sequence of one code point that starts at `at`
// (1 for ASCII), with the code point in `point`; 0 when none starts there:
// a stray continuation byte, a cut, overlong or surrogate form, or one
// above U+10FFFF.
std::size_t utf8Sequence(std::string_view bytes, std::size_t at, char32_t& point);

}  // namespace defmorph::batch
