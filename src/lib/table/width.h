// How many terminal columns a text takes, as a terminal draws it: the
// characters of East Asian scripts and most emoji take two, combining marks
// and other zero-width characters none, colour sequences none.
#pragma once

#include <cstddef>
#include <string_view>

namespace zv::table {

// Columns of one character: 2 for a wide one, 0 for a zero-width one, else 1.
std::size_t charWidth(char32_t code);

// The bytes of the colour sequence (ESC "[" digits ";" ":" ... "m") that
// starts at text[i], or 0 when none does.
std::size_t colourSequenceAt(std::string_view text, std::size_t i);

// Columns of a text. A byte that starts no well-formed UTF-8 character
// takes one column, a stray continuation byte none.
std::size_t displayWidth(std::string_view text);

}  // namespace zv::table
