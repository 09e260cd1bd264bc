/*
 * Turns a JSON body into typed values. decodeBody and decodeOwnedBody parse into a JSONDocument,
 * then hand its root to the target, which calls the decodeValue overload for its type. One Decoder
 * goes through the whole pass and notes the first type mismatch; reading goes on after it, and
 * only at the end does the mismatch become the returned error.
 */
#include "tarnvale/decode.h"

#include <limits>

#include <fmt/core.h>

namespace zv::tarnvale {

namespace {

// A number outside Int's range is a mismatch and leaves out alone: with a 32-bit int, 3000000000
// is above the maximum of 2147483647 and is reported, though it would fit a std::int64_t.
template <class Int>
void decodeInteger(const json::JSONValue& value, Int& out, Decoder& d, std::string_view where) {
  if (value.isNull()) return;
  std::uint64_t u;
  std::int64_t i;
  if (value.toUint64(u)) {
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      out = static_cast<Int>(u);
      return;
    }
  } else if (value.toInt64(i)) {
    if (i >= std::numeric_limits<Int>::min() && i <= std::numeric_limits<Int>::max()) {
      out = static_cast<Int>(i);
      return;
    }
  }
  d.typeMismatch(where, value, "int");
}

}  // namespace

void Decoder::typeMismatch(std::string_view where, const json::JSONValue& got, std::string_view want) {
  // error_ doubles as the failure flag, so the first mismatch is kept and later ones are dropped.
  if (!error_.empty()) return;
  error_ = where.empty() ? fmt::format("json: cannot unmarshal {} into value of type {}", got.typeName(), want)
                         : fmt::format("json: cannot unmarshal {} into field {} of type {}", got.typeName(), where, want);
}

std::optional<json::JSONValue> CaseBlindObjectReader::find(std::string_view key) const {
  return object_.member(key, hint_);
}

void decodeValue(const json::JSONValue& value, std::string& out, Decoder& d, std::string_view where) {
  if (value.isNull()) return;
  if (value.kind() == json::JSONValue::Kind::String) {
    // Copies the characters, so out stays valid when the document is reparsed for the next body.
    out.assign(value.text());
    return;
  }
  d.typeMismatch(where, value, "string");
}

void decodeValue(const json::JSONValue& value, bool& out, Decoder& d, std::string_view where) {
  if (value.isNull()) return;
  if (value.kind() == json::JSONValue::Kind::Boolean) {
    out = value.boolean();
    return;
  }
  d.typeMismatch(where, value, "bool");
}

void decodeValue(const json::JSONValue& value, int& out, Decoder& d, std::string_view where) {
  decodeInteger(value, out, d, where);
}

void decodeValue(const json::JSONValue& value, std::int64_t& out, Decoder& d, std::string_view where) {
  decodeInteger(value, out, d, where);
}

void decodeValue(const json::JSONValue& value, double& out, Decoder& d, std::string_view where) {
  if (value.isNull()) return;
  if (value.kind() == json::JSONValue::Kind::Number) {
    out = value.toDouble();
    return;
  }
  d.typeMismatch(where, value, "float");
}

errors::Error decodeBody(std::string_view body, const ResultRecord& target) {
  json::JSONDocument document;
  return decodeBody(body, target, document);
}

namespace {

errors::Error decodeDocument(const json::JSONDocument& document, const ResultRecord& target) {
  Decoder d;
  // The target may be partly filled when an error is returned. It must not be one made by
  // undecoded, whose decode_ is empty and would throw when called.
  target.decode(document.root(), d);
  if (d.failed()) return errors::New(d.error());
  return nullptr;
}

}  // namespace

errors::Error decodeBody(std::string_view body, const ResultRecord& target, json::JSONDocument& document) {
  if (errors::Error err = document.reparse(body)) return err;
  return decodeDocument(document, target);
}

errors::Error decodeOwnedBody(std::string&& body, const ResultRecord& target, json::JSONDocument& document) {
  // body is given up here, so the caller must not count on its contents afterwards, even on
  // failure.
  if (errors::Error err = document.reparseOwned(std::move(body))) return err;
  return decodeDocument(document, target);
}

}  // namespace zv::tarnvale
