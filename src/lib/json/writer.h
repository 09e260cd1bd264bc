// JSON text as the program writes it: nlohmann's layout, with "<", ">", "&",
// U+2028 and U+2029 escaped, so that the text is safe inside HTML and script.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace zv::json {

// JSON text with "<", ">" and "&" written as \u003c, \u003e and \u0026; indented by two blanks when indent.
std::string encodeJSON(const nlohmann::ordered_json& value, bool indent);

// Appends a text as a JSON string, escaped as encodeJSON escapes it; bytes
// that are not UTF-8 become U+FFFD.
void appendJSONString(std::string& out, std::string_view text);

// A key and its text.
using StringField = std::pair<std::string_view, std::string_view>;
// encodeJSON of the object of these fields, in their order, written from the
// texts without building it: the JSON form of the records of long listings.
std::string encodeStringFields(std::span<const StringField> fields, bool indent);
inline std::string encodeStringFields(std::initializer_list<StringField> fields, bool indent) {
  return encodeStringFields(std::span<const StringField>(fields.begin(), fields.size()), indent);
}
// The same text appended to out.
void appendStringFields(std::string& out, std::span<const StringField> fields, bool indent);

}  // namespace zv::json
