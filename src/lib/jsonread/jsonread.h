// Reading JSON that comes from outside into records: one bounded parse, then
// fields read by exact key. An absent key or a null leaves a field as it was;
// a value of another type is a failure, named after the first such field.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lib/nesting/nesting.h"

namespace zv::jsonread {

// Deeper documents are refused: nobody sends them, and they cost stack and time.
constexpr int kMaxDepth = static_cast<int>(nesting::kMaxDepth);

// One JSON value; nothing, with the reason in why, for text that is not one
// JSON value or that nests deeper than maxDepth.
std::optional<nlohmann::json> parse(std::string_view text, std::string& why, int maxDepth = kMaxDepth);

class ObjectReader {
 public:
  // A value that is not an object (null aside) is a failure at once.
  ObjectReader(const nlohmann::json& value, std::string_view what);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The raw value of a key, or nothing.
  const nlohmann::json* find(std::string_view key) const;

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
  void mismatch(std::string_view key, const nlohmann::json& got, std::string_view want);

 private:
  const nlohmann::json* object_ = nullptr;
  std::string what_;
  std::string error_;
};

// As "string", "number", "object" in failure texts.
std::string_view kindName(const nlohmann::json& value);

}  // namespace zv::jsonread
