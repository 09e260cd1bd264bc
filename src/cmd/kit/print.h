// Result records and their three output forms.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace zv::cmd {

// Every printable result. Each form gives the whole text, without the final newline.
class Message {
 public:
  virtual ~Message() = default;
  virtual std::string JSON() const = 0;
  virtual std::string String() const = 0;
  virtual std::string Table() const = 0;
};

// Prints the record in the form of the run, with a newline, on standard output.
void printMsg(const Message& msg);
// The record's text in the form of the run, without the newline.
std::string renderMsg(const Message& msg);

// JSON text with "<", ">" and "&" written as \u003c, \u003e and \u0026; indented by two blanks when indent.
std::string encodeJSON(const nlohmann::ordered_json& value, bool indent);
// encodeJSON, indented when the debug switch is on.
std::string marshalMsg(const nlohmann::ordered_json& value);

// The fields of an object whose values are all texts, in their order.
using StringFields = std::initializer_list<std::pair<std::string_view, std::string_view>>;
// encodeJSON of that object, written from the texts without building it:
// the JSON form of the records of long listings.
std::string encodeStringFields(StringFields fields, bool indent);
// encodeStringFields, indented when the debug switch is on.
std::string marshalStringFields(StringFields fields);

// A record asked for a form it is not built for: a programming error.
[[noreturn]] void notApplicable();

}  // namespace zv::cmd
