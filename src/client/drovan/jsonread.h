// The upload service's answers read into records: one bounded parse, then
// fields read by exact key, of a key written twice the last value. An absent
// key or a null leaves a field as it was; a value of another type is a
// failure, named after the first such field.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json/jsondoc.h"

namespace zv::client::drovan {

// One JSON document; nothing, with the reason in why, for text that is not
// one JSON value or that nests deeper than the reader's bound. The reasons
// are the parser's, "nesting deeper than 512 levels" for the bound.
std::optional<json::JSONDocument> parseJSON(std::string_view text, std::string& why);

// An object's fields by their exact keys (tarnvale's reader also takes a key
// that differs in case); the first failure is the one kept.
class ExactObjectReader {
 public:
  // A value that is not an object (null aside) is a failure at once.
  ExactObjectReader(json::JSONValue value, std::string_view what);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The value of a key as written, of a key written twice the last; nothing
  // for an absent key or a null.
  std::optional<json::JSONValue> find(std::string_view key) const;

  void read(std::string_view key, std::string& out);
  void read(std::string_view key, bool& out);
  void read(std::string_view key, int& out);
  void read(std::string_view key, std::int64_t& out);
  void read(std::string_view key, std::optional<std::int64_t>& out);
  void read(std::string_view key, std::vector<std::string>& out);
  void read(std::string_view key, std::vector<std::int64_t>& out);
  void read(std::string_view key, std::vector<int>& out);
  void read(std::string_view key, std::map<std::string, std::string>& out);
  // Records the first failure; later ones are dropped.
  void fail(std::string text);
  void mismatch(std::string_view key, json::JSONValue got, std::string_view want);

 private:
  std::optional<json::JSONValue> object_;
  std::string what_;
  std::string error_;
};

// An object's members by key in byte order, a key written twice with its
// last value: the order and the values the records have always been read
// in, which decide the failure named for a map with more than one wrong value.
std::map<std::string_view, json::JSONValue> members(json::JSONValue object);

// A value's compact text as the records' failures quote it: keys in byte
// order, a key written twice with its last value, an integer that fits 64
// bits in decimal and any other number in the shortest digits of its double
// ("1e2" as "100.0"), markup characters as they are.
std::string quotedText(json::JSONValue value);

}  // namespace zv::client::drovan
