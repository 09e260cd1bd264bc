// Reading the platform's JSON answers into records. Keys match field names
// without regard to case, unknown keys are ignored, and absent keys and
// nulls leave a field as it was. A value of the wrong type leaves its field
// as it was too; the rest is still read, and the decoding counts as failed.
//
// A record type T takes part by a function found next to it:
//   void decodeRecord(ObjectReader& in, T& record);
// which reads its fields with in.read("key", record.Field).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/errors/errors.h"

namespace zv::tarnvale {

class Decoder {
 public:
  bool failed() const { return !error_.empty(); }
  // The first mismatch, as "json: cannot unmarshal string into field code of type int".
  const std::string& error() const { return error_; }
  void typeMismatch(std::string_view where, const nlohmann::json& got, std::string_view want);

 private:
  std::string error_;
};

// One JSON object seen through its keys without regard to case.
class ObjectReader {
 public:
  ObjectReader(const nlohmann::json& object, Decoder& decoder) : object_(object), decoder_(decoder) {}

  // The value of the key written exactly so, else of the first key equal
  // to it without regard to case; nullptr when there is none.
  const nlohmann::json* find(std::string_view key) const;

  template <class T>
  void read(std::string_view key, T& field);

  Decoder& decoder() { return decoder_; }

 private:
  const nlohmann::json& object_;
  Decoder& decoder_;
};

void decodeValue(const nlohmann::json& value, std::string& out, Decoder& d, std::string_view where);
void decodeValue(const nlohmann::json& value, bool& out, Decoder& d, std::string_view where);
void decodeValue(const nlohmann::json& value, int& out, Decoder& d, std::string_view where);
void decodeValue(const nlohmann::json& value, std::int64_t& out, Decoder& d, std::string_view where);
void decodeValue(const nlohmann::json& value, double& out, Decoder& d, std::string_view where);
// Any value, kept as it is.
void decodeValue(const nlohmann::json& value, nlohmann::json& out, Decoder& d, std::string_view where);

template <class T>
concept DecodableRecord = requires(ObjectReader& in, T& record) { decodeRecord(in, record); };

template <class T>
void decodeValue(const nlohmann::json& value, std::vector<T>& out, Decoder& d, std::string_view where);
template <class T>
void decodeValue(const nlohmann::json& value, std::map<std::string, T>& out, Decoder& d, std::string_view where);
template <DecodableRecord T>
void decodeValue(const nlohmann::json& value, T& out, Decoder& d, std::string_view where);

template <class T>
concept Decodable = requires(const nlohmann::json& value, T& out, Decoder& d) {
  decodeValue(value, out, d, std::string_view());
};

template <class T>
void ObjectReader::read(std::string_view key, T& field) {
  if (const nlohmann::json* value = find(key)) decodeValue(*value, field, decoder_, key);
}

// A null list is an empty one; elements of the wrong type stay default values.
template <class T>
void decodeValue(const nlohmann::json& value, std::vector<T>& out, Decoder& d, std::string_view where) {
  if (value.is_null()) {
    out.clear();
    return;
  }
  if (!value.is_array()) {
    d.typeMismatch(where, value, "list");
    return;
  }
  out.clear();
  for (const auto& element : value) {
    T item{};
    decodeValue(element, item, d, where);
    out.push_back(std::move(item));
  }
}

template <class T>
void decodeValue(const nlohmann::json& value, std::map<std::string, T>& out, Decoder& d, std::string_view where) {
  if (value.is_null()) {
    out.clear();
    return;
  }
  if (!value.is_object()) {
    d.typeMismatch(where, value, "object");
    return;
  }
  for (const auto& [key, element] : value.items()) {
    T item{};
    decodeValue(element, item, d, key);
    out[key] = std::move(item);
  }
}

template <DecodableRecord T>
void decodeValue(const nlohmann::json& value, T& out, Decoder& d, std::string_view where) {
  if (value.is_null()) return;
  if (!value.is_object()) {
    d.typeMismatch(where, value, "object");
    return;
  }
  ObjectReader in(value, d);
  decodeRecord(in, out);
}

// The body as one JSON document: "EOF" for a body that is empty or blank,
// the parser's text for any other body that is not JSON.
errors::Result<nlohmann::json> parseJSONBody(std::string_view body);

// Where an answer is decoded: anything decodeValue takes, records included.
// Made implicitly from the target, so callers pass the record itself.
class ResultRecord {
 public:
  template <Decodable T>
  ResultRecord(T& target)  // NOLINT(google-explicit-constructor)
      : decode_([&target](const nlohmann::json& doc, Decoder& d) { decodeValue(doc, target, d, ""); }) {}

  void decode(const nlohmann::json& doc, Decoder& d) const { decode_(doc, d); }

 private:
  std::function<void(const nlohmann::json&, Decoder&)> decode_;
};

// Decodes body into target; the parse or the first type error on failure.
errors::Error decodeBody(std::string_view body, const ResultRecord& target);

}  // namespace zv::tarnvale
