// Text helpers of the library.
#pragma once

#include <cstddef>
#include <string_view>

namespace zv::tarnvale {

// Equal when compared without regard to ASCII case, as header names and
// the keys of the platform's records are.
bool equalFold(std::string_view a, std::string_view b);

// The bytes of the well-formed UTF-8 character at text[i] (a lead byte of
// 0x80 or above), 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

}  // namespace zv::tarnvale
