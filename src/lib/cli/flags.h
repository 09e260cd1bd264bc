// Long flags of the kinds the command line uses: boolean, text, integer,
// 64-bit integer, repeatable text and comma-separated list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::cli {

enum class FlagKind { Bool, String, Int, Int64, StringArray, StringSlice };

class Flag {
 public:
  Flag(std::string name, FlagKind kind, std::string usage) : name_(std::move(name)), kind_(kind), usage_(std::move(usage)) {}

  const std::string& name() const { return name_; }
  FlagKind kind() const { return kind_; }
  const std::string& usage() const { return usage_; }
  bool changed() const { return changed_; }
  bool isList() const { return kind_ == FlagKind::StringArray || kind_ == FlagKind::StringSlice; }

  bool boolValue() const { return bool_; }
  const std::string& stringValue() const { return string_; }
  std::int64_t intValue() const { return int_; }
  bool boolDefault() const { return boolDefault_; }
  std::int64_t intDefault() const { return intDefault_; }
  const std::vector<std::string>& listValue() const { return list_; }

  // The value as text: "true"/"false", decimal, the text, or "[a,b]" for lists.
  std::string valueText() const;
  // The default as text, in the same form.
  std::string defaultText() const;
  bool defaultIsZero() const;
  // Placeholder shown in listings ("string", "int", "stringArray", "strings"); empty for booleans.
  std::string typeName() const;

  // Applies one occurrence from the command line.
  errors::Error set(std::string_view text);
  // Marks names the kind of value a completion should offer: "file" or "dir".
  std::string completionHint;

 private:
  friend class FlagSet;
  std::string name_;
  FlagKind kind_;
  std::string usage_;
  bool changed_ = false;

  bool bool_ = false, boolDefault_ = false;
  std::string string_, stringDefault_;
  std::int64_t int_ = 0, intDefault_ = 0;
  std::vector<std::string> list_, listDefault_;
};

// Flags in definition order. Lookups are by long name.
class FlagSet {
 public:
  Flag& addBool(std::string name, bool value, std::string usage);
  Flag& addString(std::string name, std::string value, std::string usage);
  Flag& addInt(std::string name, std::int64_t value, std::string usage);
  Flag& addInt64(std::string name, std::int64_t value, std::string usage);
  Flag& addStringArray(std::string name, std::vector<std::string> value, std::string usage);
  Flag& addStringSlice(std::string name, std::vector<std::string> value, std::string usage);

  Flag* lookup(std::string_view name) const;
  bool changed(std::string_view name) const;
  const std::vector<std::unique_ptr<Flag>>& all() const { return flags_; }
  bool empty() const { return flags_.empty(); }

  // Whether listings keep definition order (false) or sort by name (true).
  bool sortFlags = true;

 private:
  Flag& add(std::unique_ptr<Flag> flag);
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Writes items as one comma-separated record, quoting items that need it.
std::string csvRecord(const std::vector<std::string>& items);
// Reads one comma-separated record.
errors::Result<std::vector<std::string>> parseCSVRecord(std::string_view text);

// The flag listing of help texts: one line per flag, usages aligned and wrapped to width (0: no wrapping).
std::string flagUsages(const std::vector<const Flag*>& flags, int width);

}  // namespace zv::cli
