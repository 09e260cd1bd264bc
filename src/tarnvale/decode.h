// Reading the platform's JSON answers into records. Keys match field names
// without regard to case (of a key written twice the last value counts),
// unknown keys are ignored, and absent keys and nulls leave a field as it
// was. A value of the wrong type leaves its field as it was too; the rest is
// still read, and the decoding counts as failed.
//
// A record type T takes part by a function found next to it:
//   void decodeRecord(CaseBlindObjectReader& in, T& record);
// which reads its fields with in.read("key", record.Field).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/json/jsondoc.h"
#include "lib/text/text.h"

namespace zv::tarnvale {

// Where the keys of the last record read by RecordMembers were written, by
// their place in its object: the records of a listing are written alike, so
// the next record's keys are most often found at the first guess.
struct KeyLayout {
  static constexpr std::size_t kPlaces = 64;
  const void* keys = nullptr;  // the RecordKeys the guesses are indices of
  std::array<std::int8_t, kPlaces> at{};  // -1: no guess
};

class Decoder {
 public:
  bool failed() const { return !error_.empty(); }
  // The first mismatch, as "json: cannot unmarshal string into field code of type int".
  const std::string& error() const { return error_; }
  void typeMismatch(std::string_view where, const json::JSONValue& got, std::string_view want);

  KeyLayout& layout() { return layout_; }

 private:
  std::string error_;
  KeyLayout layout_;
};

// One JSON object seen through its keys without regard to case. A value of
// the wrong type leaves its field as it was and fails the decoding; the other
// fields are still read.
class CaseBlindObjectReader {
 public:
  CaseBlindObjectReader(const json::JSONValue& object, Decoder& decoder) : object_(object), decoder_(decoder) {}

  // See json::JSONValue::member.
  std::optional<json::JSONValue> find(std::string_view key) const;

  template <class T>
  void read(std::string_view key, T& field);

  Decoder& decoder() { return decoder_; }
  const json::JSONValue& object() const { return object_; }

 private:
  json::JSONValue object_;
  Decoder& decoder_;
  mutable std::uint32_t hint_ = 0;  // where the last key found ended
};

void decodeValue(const json::JSONValue& value, std::string& out, Decoder& d, std::string_view where);
void decodeValue(const json::JSONValue& value, bool& out, Decoder& d, std::string_view where);
void decodeValue(const json::JSONValue& value, int& out, Decoder& d, std::string_view where);
void decodeValue(const json::JSONValue& value, std::int64_t& out, Decoder& d, std::string_view where);
void decodeValue(const json::JSONValue& value, double& out, Decoder& d, std::string_view where);

template <class T>
concept DecodableRecord = requires(CaseBlindObjectReader& in, T& record) { decodeRecord(in, record); };

template <class T>
void decodeValue(const json::JSONValue& value, std::vector<T>& out, Decoder& d, std::string_view where);
template <class T>
void decodeValue(const json::JSONValue& value, std::map<std::string, T>& out, Decoder& d, std::string_view where);
template <DecodableRecord T>
void decodeValue(const json::JSONValue& value, T& out, Decoder& d, std::string_view where);

template <class T>
concept Decodable = requires(const json::JSONValue& value, T& out, Decoder& d) {
  decodeValue(value, out, d, std::string_view());
};

template <class T>
void CaseBlindObjectReader::read(std::string_view key, T& field) {
  if (auto value = find(key)) decodeValue(*value, field, decoder_, key);
}

// A record's keys, fixed when compiled, hashed for RecordMembers.
template <std::size_t N>
class RecordKeys {
 public:
  static_assert(N > 0 && N <= 32, "a table of 64 slots stays at most half full");

  constexpr explicit RecordKeys(const std::array<std::string_view, N>& keys) : keys_(keys) {
    for (auto& s : slots_) s = -1;
    for (std::size_t i = 0; i < N; ++i) {
      for (char c : keys_[i]) capitals_ = capitals_ || (c >= 'A' && c <= 'Z');
      std::size_t h = hash(keys_[i]);
      while (slots_[h] >= 0) h = (h + 1) % kSlots;
      slots_[h] = static_cast<std::int8_t>(i);
    }
  }

  static constexpr std::size_t size() { return N; }
  std::string_view name(std::size_t i) const { return keys_[i]; }
  bool hasCapitals() const { return capitals_; }
  // Whether key is written exactly as the i-th. Keys are short: two loads of
  // each side that overlap in the middle compare them, where a call to
  // memcmp costs more than the comparison.
  [[gnu::always_inline]] bool is(std::size_t i, std::string_view key) const {
    const std::string_view mine = keys_[i];
    const std::size_t n = key.size();
    if (n != mine.size()) return false;
    const char* a = mine.data();
    const char* b = key.data();
    if (n >= 8) {
      if (n > 16) return std::memcmp(a, b, n) == 0;
      return load<std::uint64_t>(a) == load<std::uint64_t>(b) &&
             load<std::uint64_t>(a + n - 8) == load<std::uint64_t>(b + n - 8);
    }
    if (n >= 4) {
      return load<std::uint32_t>(a) == load<std::uint32_t>(b) &&
             load<std::uint32_t>(a + n - 4) == load<std::uint32_t>(b + n - 4);
    }
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
  }
  // The index of the key written exactly so, or -1. Inlined: a key that is
  // none of the record's is looked up again in every record.
  [[gnu::always_inline]] int exact(std::string_view key) const {
    for (std::size_t h = hash(key);; h = (h + 1) % kSlots) {
      const int i = slots_[h];
      if (i < 0 || is(static_cast<std::size_t>(i), key)) return i;
    }
  }

 private:
  static constexpr std::size_t kSlots = 64;
  template <class Word>
  static Word load(const char* p) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static constexpr std::size_t hash(std::string_view key) {
    if (key.empty()) return 0;
    return (key.size() * 31 + static_cast<unsigned char>(key.front()) * 7 + static_cast<unsigned char>(key.back())) %
           kSlots;
  }

  std::array<std::string_view, N> keys_;
  std::array<std::int8_t, kSlots> slots_{};
  bool capitals_ = false;
};

// The values of a record's keys, found in one pass over its object: for
// records of many keys read from long listings, where a search per key costs
// more than the pass. Each key finds what CaseBlindObjectReader::find finds:
// the value of the key written exactly so, else of a key equal to it without
// regard to case; of keys written twice the last.
template <std::size_t N>
class RecordMembers {
 public:
  RecordMembers(CaseBlindObjectReader& in, const RecordKeys<N>& keys) : in_(in), keys_(keys) {
    std::array<std::optional<json::JSONValue>, N> folded;
    bool anyFolded = false;
    const bool capitals = in.object().keysHaveCapitals();
    KeyLayout& layout = in.decoder().layout();
    if (layout.keys != &keys) {
      layout.keys = &keys;
      layout.at.fill(-1);
    }
    std::size_t place = 0;
    // Inlined: the pass is most of the work of a record.
    in.object().forEachMember([&](std::string_view key, json::JSONValue value) __attribute__((always_inline)) {
      // The key the last record wrote here, else the search.
      int i = -1;
      if (place < KeyLayout::kPlaces) {
        const int guess = layout.at[place];
        if (guess >= 0 && keys.is(static_cast<std::size_t>(guess), key)) {
          i = guess;
        } else {
          i = keys.exact(key);
          layout.at[place] = static_cast<std::int8_t>(i);
        }
      } else {
        i = keys.exact(key);
      }
      ++place;
      if (i >= 0) {
        values_[static_cast<std::size_t>(i)] = value;
        return;
      }
      // Keys without capitals equal only exactly; the document knows when none has any.
      if (!keys.hasCapitals() && (!capitals || !hasCapital(key))) return;
      anyFolded = fold(folded, key, value) || anyFolded;
    });
    if (!anyFolded) return;
    for (std::size_t i = 0; i < N; ++i) {
      if (!values_[i]) values_[i] = folded[i];
    }
  }

  const std::optional<json::JSONValue>& find(std::size_t key) const { return values_[key]; }
  template <class T>
  void read(std::size_t key, T& field) {
    if (const auto& value = values_[key]) decodeValue(*value, field, in_.decoder(), keys_.name(key));
  }
  // A value left out of the record, checked for its type all the same, so
  // that a listing fails on the same pages whatever it reads of them.
  void check(std::size_t key, json::JSONValue::Kind kind, std::string_view type) {
    if (const auto& value = values_[key]; value && !value->isNull() && value->kind() != kind) {
      in_.decoder().typeMismatch(keys_.name(key), *value, type);
    }
  }
  // A text read into field, or with keep false only checked.
  void readText(std::size_t key, std::string& field, bool keep) {
    if (keep) {
      read(key, field);
    } else {
      check(key, json::JSONValue::Kind::String, "string");
    }
  }
  Decoder& decoder() { return in_.decoder(); }

 private:
  // The value, for each key equal to this one without regard to case;
  // whether there was one.
  [[gnu::noinline]] bool fold(std::array<std::optional<json::JSONValue>, N>& folded, std::string_view key,
                              json::JSONValue value) const {
    bool found = false;
    for (std::size_t i = 0; i < N; ++i) {
      if (text::equalFold(key, keys_.name(i))) {
        folded[i] = value;
        found = true;
      }
    }
    return found;
  }

  static bool hasCapital(std::string_view key) {
    for (char c : key) {
      if (c >= 'A' && c <= 'Z') return true;
    }
    return false;
  }

  CaseBlindObjectReader& in_;
  const RecordKeys<N>& keys_;
  std::array<std::optional<json::JSONValue>, N> values_;
};

// A null list is an empty one; elements of the wrong type stay default values.
template <class T>
void decodeValue(const json::JSONValue& value, std::vector<T>& out, Decoder& d, std::string_view where) {
  if (value.isNull()) {
    out.clear();
    return;
  }
  if (!value.isArray()) {
    d.typeMismatch(where, value, "list");
    return;
  }
  out.clear();
  out.reserve(value.size());
  value.forEachElement([&](json::JSONValue element) {
    decodeValue(element, out.emplace_back(), d, where);
  });
}

template <class T>
void decodeValue(const json::JSONValue& value, std::map<std::string, T>& out, Decoder& d, std::string_view where) {
  if (value.isNull()) {
    out.clear();
    return;
  }
  if (!value.isObject()) {
    d.typeMismatch(where, value, "object");
    return;
  }
  value.forEachMember([&](std::string_view key, json::JSONValue element) {
    T item{};
    decodeValue(element, item, d, key);
    out[std::string(key)] = std::move(item);
  });
}

template <DecodableRecord T>
void decodeValue(const json::JSONValue& value, T& out, Decoder& d, std::string_view where) {
  if (value.isNull()) return;
  if (!value.isObject()) {
    d.typeMismatch(where, value, "object");
    return;
  }
  CaseBlindObjectReader in(value, d);
  decodeRecord(in, out);
}


// Where an answer is decoded: anything decodeValue takes, records included.
// Made implicitly from the target, so callers pass the record itself.
class ResultRecord {
 public:
  template <Decodable T>
  ResultRecord(T& target)  // NOLINT(google-explicit-constructor)
      : decode_([&target](const json::JSONValue& doc, Decoder& d) { decodeValue(doc, target, d, ""); }) {}

  // The body itself, left undecoded for a caller that decodes it later.
  static ResultRecord undecoded(std::string& body) {
    ResultRecord r;
    r.body_ = &body;
    return r;
  }

  void decode(const json::JSONValue& doc, Decoder& d) const { decode_(doc, d); }
  // Where the undecoded body goes; null when the answer is to be decoded.
  std::string* undecodedBody() const { return body_; }

 private:
  ResultRecord() = default;

  std::function<void(const json::JSONValue&, Decoder&)> decode_;
  std::string* body_ = nullptr;
};

// Decodes body into target; the parse or the first type error on failure.
errors::Error decodeBody(std::string_view body, const ResultRecord& target);
// The same, reading the body into `document`, whose storage serves one body
// after another (the pages of a listing).
errors::Error decodeBody(std::string_view body, const ResultRecord& target, json::JSONDocument& document);
// The same for a body the document may keep (see JSONDocument::reparseOwned).
errors::Error decodeOwnedBody(std::string&& body, const ResultRecord& target, json::JSONDocument& document);

}  // namespace zv::tarnvale
