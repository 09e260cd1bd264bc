// Text helpers of the library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zv::tarnvale {

// Equal when compared without regard to ASCII case, as header names and
// the keys of the platform's records are.
bool equalFold(std::string_view a, std::string_view b);

// The bytes of the well-formed UTF-8 character at text[i] (a lead byte of
// 0x80 or above), 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// A text as a JSON string, as nlohmann writes it (UTF-8 kept, control
// characters escaped), with "<", ">", "&", U+2028 and U+2029 escaped too;
// bytes that are not UTF-8 become U+FFFD.
void appendJSONString(std::string& out, std::string_view text);
// nlohmann's compact text of the value, with the characters above escaped.
void appendDumpedJSON(std::string& out, const nlohmann::ordered_json& value);

}  // namespace zv::tarnvale
