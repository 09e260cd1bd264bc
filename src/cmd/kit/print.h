// Result records and their three output forms.
#pragma once

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "lib/json/writer.h"
#include "tarnvale/rawjson.h"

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

// The layout of the records' JSON: compact, indented by two blanks a level
// when the debug switch is on; for a json::ObjectWriter.
int marshalIndent();
// json::encodeStringFields in that layout.
std::string marshalStringFields(std::span<const json::StringField> fields);
inline std::string marshalStringFields(std::initializer_list<json::StringField> fields) {
  return marshalStringFields(std::span<const json::StringField>(fields.begin(), fields.size()));
}
// The same text appended to out.
void appendMarshalStringFields(std::string& out, std::span<const json::StringField> fields);

// A record asked for a form it is not built for: a programming error.
[[noreturn]] void notApplicable();

// The texts that API values take in the text output form.

// "key=value" for every non-null entry, joined by ","; empty for null, a
// non-object or an object without non-null values.
std::string printInnerObject(const tarnvale::RawJSON& object);
// The default text form of a JSON value: texts as they are, numbers in their
// shortest form ("1e+06"), lists "[a b]", objects "map[k:v]", null "<nil>".
std::string defaultTextForm(const json::JSONValue& value);
// The names granted true, joined by ",".
std::string permissionsToString(const std::map<std::string, bool>& permissions);
// The permissions as the value of key: an object of each name and whether it
// is granted, in name order; null when they are not known.
void writePermissions(json::ObjectWriter& out, std::string_view key, const std::map<std::string, bool>* permissions);

}  // namespace zv::cmd
