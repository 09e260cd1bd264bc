/*
 * Turns parsed JSON values into the text a RawJSON stores, and lays stored text out again for
 * output. One recursive writer, appendValue, does both: compactText runs it with sorted keys to
 * build the stored text, and appendTo runs it over the reparsed text with keys in stored order.
 * Parsing and the field decoders get their text from RawJSON::of, so equal objects read with
 * different key orders end as equal strings. Nesting beyond the limit travels up as false and
 * becomes an error in compactText.
 */
#include "tarnvale/rawjson.h"

#include <algorithm>
#include <utility>

#include "lib/json/writer.h"
#include "lib/text/text.h"

namespace zv::tarnvale {

namespace {

using json::appendNewline;
using json::keySeparator;

// How a value is written besides its layout.
struct Form {
  // Set when stored text is built. Off in appendTo, so a text taken over by asWritten keeps its
  // own key order when it is indented.
  bool sortKeys = false;
};

// False, with the text left half written, for nesting beyond kMaxDepth.
bool appendValue(std::string& out, JSONValue value, int indent, int depth, Form form, int nesting) {
  switch (value.kind()) {
    case JSONValue::Kind::Null:
      out += "null";
      return true;
    case JSONValue::Kind::Boolean:
      out += value.boolean() ? "true" : "false";
      return true;
    case JSONValue::Kind::Number:
      out += value.text();
      return true;
    case JSONValue::Kind::String:
      json::appendJSONString(out, value.text());
      return true;
    case JSONValue::Kind::Array: {
      // The outermost container has nesting 0, so kMaxDepth levels pass and one more fails, even
      // when empty. This count is apart from depth, which only sets the indentation and may start
      // above 0.
      if (nesting >= RawJSON::kMaxDepth) return false;
      if (value.size() == 0) {
        out += "[]";
        return true;
      }
      out += '[';
      bool first = true, ok = true;
      value.forEachElement([&](JSONValue element) {
        // The callback cannot stop the walk. Without this test a later element that succeeds would
        // set ok back to true and hide the failure.
        if (!ok) return;
        if (!first) out += ',';
        first = false;
        appendNewline(out, indent, depth + 1);
        ok = appendValue(out, element, indent, depth + 1, form, nesting + 1);
      });
      if (!ok) return false;
      appendNewline(out, indent, depth);
      out += ']';
      return true;
    }
    case JSONValue::Kind::Object: {
      if (nesting >= RawJSON::kMaxDepth) return false;
      if (value.size() == 0) {
        out += "{}";
        return true;
      }
      // Keys mostly arrive in order already: then they are written as they come.
      bool ordered = true;
      std::string_view previous;
      bool first = true;
      value.forEachMember([&](std::string_view key, JSONValue) {
        // The comparison is strict, so a repeated key counts as disorder too and reaches the
        // sorting path, where duplicates are dropped.
        if (!first && !(previous < key)) ordered = false;
        previous = key;
        first = false;
      });
      if (!form.sortKeys || ordered) {
        out += '{';
        bool ok = true;
        first = true;
        value.forEachMember([&](std::string_view key, JSONValue member) {
          if (!ok) return;
          if (!first) out += ',';
          first = false;
          appendNewline(out, indent, depth + 1);
          json::appendJSONString(out, key);
          out += keySeparator(indent);
          ok = appendValue(out, member, indent, depth + 1, form, nesting + 1);
        });
        if (!ok) return false;
        appendNewline(out, indent, depth);
        out += '}';
        return true;
      }
      // {"b":1,"a":2,"b":3} comes here: sorted it is a:2, b:1, b:3, then b:1 is skipped because
      // the next key is the same, which leaves {"a":2,"b":3}.
      std::vector<std::pair<std::string_view, JSONValue>> members;
      members.reserve(value.size());
      value.forEachMember([&](std::string_view key, JSONValue member) { members.emplace_back(key, member); });
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      out += '{';
      first = true;
      for (std::size_t i = 0; i < members.size(); ++i) {
        // Of a key written twice the last value counts; a stable sort keeps it last.
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        // Tested by flag and not by i, since skipped duplicates may come before the first member
        // written.
        if (!first) out += ',';
        first = false;
        appendNewline(out, indent, depth + 1);
        json::appendJSONString(out, members[i].first);
        out += keySeparator(indent);
        if (!appendValue(out, members[i].second, indent, depth + 1, form, nesting + 1)) return false;
      }
      appendNewline(out, indent, depth);
      out += '}';
      return true;
    }
  }
  return true;
}

using text::isDigit;

}  // namespace

namespace {

errors::Result<std::string> compactText(JSONValue value, Form form) {
  std::string out;
  // Room for a record's usual free-form value at once rather than growing it
  // a few bytes at a time.
  if (value.isObject() || value.isArray()) out.reserve(128);
  // The indent of -1 selects the compact layout. On failure the half-written text is dropped with
  // out and never reaches a caller.
  if (!appendValue(out, value, -1, 0, form, 0)) return nesting::tooDeep();
  return out;
}

}  // namespace

errors::Result<RawJSON> RawJSON::of(JSONValue value) {
  auto text = compactText(value, {.sortKeys = true});
  if (!text) return text.error();
  return RawJSON(std::move(*text));
}

errors::Result<RawJSON> RawJSON::parse(std::string_view text) {
  auto doc = JSONDocument::parse(text);
  if (!doc) return doc.error();
  return of(doc->root());
}

void RawJSON::appendTo(std::string& out, int indent, int depth) const {
  // An absent value still has to fill its place in the surrounding JSON, hence null.
  if (absent()) {
    out += "null";
    return;
  }
  if (indent < 0) {
    out += text_;
    return;
  }
  // The text is one of ours, so it parses and is not nested too deeply.
  auto doc = JSONDocument::parse(text_);
  if (!doc) {
    out += text_;
    return;
  }
  appendValue(out, doc->root(), indent, depth, Form{}, 0);
}

// Walks the text once through sign, integer, fraction and exponent, and accepts only if nothing is
// left over. "12.50" passes; "1." and "1e+" fail for want of a digit, and so does empty text.
bool isJSONNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i >= n || !isDigit(text[i])) return false;
  // A leading zero stands alone: for "01" i stops at 1 while n is 2, so the final test fails.
  if (text[i] == '0') {
    ++i;
  } else {
    while (i < n && isDigit(text[i])) ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (i >= n || !isDigit(text[i])) return false;
    while (i < n && isDigit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= n || !isDigit(text[i])) return false;
    while (i < n && isDigit(text[i])) ++i;
  }
  return i == n;
}

void decodeValue(const JSONValue& value, RawJSON& out, Decoder& d, std::string_view where) {
  if (value.isNull()) return;
  // Built apart from out, so a value nested too deeply is reported to the decoder and the field
  // keeps what it had.
  auto raw = RawJSON::of(value);
  if (!raw) {
    d.typeMismatch(where, value, "value nested less deeply");
    return;
  }
  out = std::move(*raw);
}

void readRawObject(CaseBlindObjectReader& in, std::string_view key, RawJSON& field) {
  auto value = in.find(key);
  if (!value) return;
  // Handled before decodeValue, which would leave the field alone on null; here null resets it to
  // absent.
  if (value->isNull()) {
    field = RawJSON();
    return;
  }
  if (!value->isObject()) {
    in.decoder().typeMismatch(key, *value, "map[string]interface {}");
    return;
  }
  decodeValue(*value, field, in.decoder(), key);
}

errors::Result<RawJSON> decodeObjectText(std::string_view text) {
  // Runs ahead of the parser so that the nesting bound's own error is returned and not the general
  // "invalid JSON" below.
  if (errors::Error err = nesting::checkJSONText(text)) return err;
  auto doc = JSONDocument::parse(text);
  if (!doc) return errors::New("invalid JSON");
  const JSONValue root = doc->root();
  if (root.isNull()) return RawJSON();
  if (!root.isObject()) return errors::New(std::string("json: cannot unmarshal ") + root.typeName() + " into an object");
  return RawJSON::of(root);
}

}  // namespace zv::tarnvale
