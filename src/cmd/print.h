// Result records and their three output forms.
#pragma once

#include <string>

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

// A record asked for a form it is not built for: a programming error.
[[noreturn]] void notApplicable();

}  // namespace zv::cmd
