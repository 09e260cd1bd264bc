/*
 * Holds typed flag values, reads them from text and prints them in listings. The kind fixed at
 * construction decides which of the value fields a Flag uses, and each switch here follows it. The
 * add methods of FlagSet put the same value in the current field and in its default; set() later
 * changes the current one alone and marks the flag as changed, which for lists decides between
 * replacing and appending. csvRecord() writes lists as text, parseCSVRecord() reads the
 * comma-separated kind, and flagUsages() lays out names, types and defaults in columns.
 */
#include "lib/cli/flags.h"

#include "lib/cli/quote.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace zv::cli {

namespace {

std::string listText(const std::vector<std::string>& items) { return "[" + csvRecord(items) + "]"; }

// Wraps text at blanks so that lines fit into width - indent; continuation lines get indent blanks.
std::string wrapUsage(std::size_t indent, int width, const std::string& text) {
  // Wrapping needs more than 24 columns beside the indent: with an indent of 30, width 54 returns
  // the text unwrapped and 55 wraps it to 25. Comparing with a sum avoids an unsigned subtraction
  // that would wrap around when indent exceeds width.
  if (width <= 0 || static_cast<std::size_t>(width) <= indent + 24) return text;
  std::size_t room = static_cast<std::size_t>(width) - indent;
  std::string out, line;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t blank = text.find(' ', pos);
    std::string word = text.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() > room) {
      // A word longer than room is not cut but gets a line of its own.
      out += line + "\n" + std::string(indent, ' ');
      line = word;
    } else {
      line += " " + word;
    }
    if (blank == std::string::npos) break;
    pos = blank + 1;
  }
  return out + line;
}

}  // namespace

std::string Flag::valueText() const {
  switch (kind_) {
    case FlagKind::Bool: return bool_ ? "true" : "false";
    case FlagKind::String: return string_;
    case FlagKind::Int:
    case FlagKind::Int64: return std::to_string(int_);
    default: return listText(list_);
  }
}

std::string Flag::defaultText() const {
  switch (kind_) {
    case FlagKind::Bool: return boolDefault_ ? "true" : "false";
    case FlagKind::String: return stringDefault_;
    case FlagKind::Int:
    case FlagKind::Int64: return std::to_string(intDefault_);
    default: return listText(listDefault_);
  }
}

bool Flag::defaultIsZero() const {
  switch (kind_) {
    case FlagKind::Bool: return !boolDefault_;
    case FlagKind::String: return stringDefault_.empty();
    case FlagKind::Int:
    case FlagKind::Int64: return intDefault_ == 0;
    default: return listDefault_.empty();
  }
}

std::string Flag::typeName() const {
  switch (kind_) {
    case FlagKind::Bool: return "";
    case FlagKind::String: return "string";
    case FlagKind::Int: return "int";
    case FlagKind::Int64: return "int64";
    case FlagKind::StringArray: return "stringArray";
    case FlagKind::StringSlice: return "strings";
  }
  return "";
}

// A text that does not parse leaves the value and changed_ as they were, because each failing case
// returns before storing anything.
errors::Error Flag::set(std::string_view text) {
  std::string value(text);
  switch (kind_) {
    case FlagKind::Bool: {
      static const char* truthy[] = {"1", "t", "T", "TRUE", "true", "True"};
      static const char* falsy[] = {"0", "f", "F", "FALSE", "false", "False"};
      if (std::find(std::begin(truthy), std::end(truthy), value) != std::end(truthy)) {
        bool_ = true;
      } else if (std::find(std::begin(falsy), std::end(falsy), value) != std::end(falsy)) {
        bool_ = false;
      } else {
        return errors::New("invalid argument " + goQuote(value) + " for " + goQuote("--" + name_) +
                           " flag: strconv.ParseBool: parsing " + goQuote(value) + ": invalid syntax");
      }
      break;
    }
    case FlagKind::String: string_ = value; break;
    case FlagKind::Int:
    case FlagKind::Int64: {
      // strtoll reports overflow through errno but does not reset it, so an old ERANGE would
      // reject a good number.
      errno = 0;
      char* end = nullptr;
      // Base 0 reads the prefix: 0x1f is 31 and 010 is 8. For empty text end stays null, so the
      // test below checks for emptiness before it reads *end.
      long long n = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 0);
      if (value.empty() || *end != '\0' || errno == ERANGE) {
        const char* why = errno == ERANGE ? "value out of range" : "invalid syntax";
        return errors::New("invalid argument " + goQuote(value) + " for " + goQuote("--" + name_) +
                           " flag: strconv.ParseInt: parsing " + goQuote(value) + ": " + why);
      }
      int_ = n;
      break;
    }
    case FlagKind::StringArray:
      // The first occurrence replaces the default and later ones append: with the default [a],
      // giving b and then c yields [b,c]. The value is stored whole, commas included.
      if (!changed_) list_.clear();
      list_.push_back(value);
      break;
    case FlagKind::StringSlice: {
      // Parsed before the list is touched, so a bad record keeps the old items. Empty text parses
      // to no items, which on the first occurrence clears the default.
      auto items = parseCSVRecord(value);
      if (!items) {
        return errors::New("invalid argument " + goQuote(value) + " for " + goQuote("--" + name_) + " flag: " +
                           items.error()->message());
      }
      if (!changed_) list_.clear();
      list_.insert(list_.end(), items->begin(), items->end());
      break;
    }
  }
  changed_ = true;
  return nullptr;
}

// Flags are held by pointer, so the returned reference stays valid as the vector grows. Names are
// not checked for duplicates; lookup() finds the one added first.
Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag& FlagSet::addBool(std::string name, bool value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), FlagKind::Bool, std::move(usage));
  f->bool_ = f->boolDefault_ = value;
  return add(std::move(f));
}

Flag& FlagSet::addString(std::string name, std::string value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), FlagKind::String, std::move(usage));
  f->string_ = f->stringDefault_ = std::move(value);
  return add(std::move(f));
}

Flag& FlagSet::addInt(std::string name, std::int64_t value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), FlagKind::Int, std::move(usage));
  f->int_ = f->intDefault_ = value;
  return add(std::move(f));
}

Flag& FlagSet::addInt64(std::string name, std::int64_t value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), FlagKind::Int64, std::move(usage));
  f->int_ = f->intDefault_ = value;
  return add(std::move(f));
}

Flag& FlagSet::addStringArray(std::string name, std::vector<std::string> value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), FlagKind::StringArray, std::move(usage));
  f->list_ = f->listDefault_ = std::move(value);
  return add(std::move(f));
}

Flag& FlagSet::addStringSlice(std::string name, std::vector<std::string> value, std::string usage) {
  auto f = std::make_unique<Flag>(std::move(name), FlagKind::StringSlice, std::move(usage));
  f->list_ = f->listDefault_ = std::move(value);
  return add(std::move(f));
}

Flag* FlagSet::lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

bool FlagSet::changed(std::string_view name) const {
  const Flag* f = lookup(name);
  return f != nullptr && f->changed();
}

std::string csvRecord(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& item = items[i];
    // Besides the comma, quote and line-break characters, a leading blank or tab forces quotes.
    // The items a,b and c"d are written as "a,b","c""d".
    bool needsQuotes = item.find_first_of(",\"\r\n") != std::string::npos ||
                       (!item.empty() && (item.front() == ' ' || item.front() == '\t'));
    if (!needsQuotes) {
      out += item;
      continue;
    }
    out += '"';
    for (char c : item) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

errors::Result<std::vector<std::string>> parseCSVRecord(std::string_view text) {
  std::vector<std::string> fields;
  // Empty text is a record of no fields, not of one empty field.
  if (text.empty()) return fields;
  std::size_t i = 0;
  while (true) {
    std::string field;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (true) {
        if (i >= text.size()) return errors::New("extraneous or missing \" in quoted-field");
        if (text[i] == '"') {
          // Two quotes in a row stand for one quote in the field; a single one ends it.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      if (i < text.size() && text[i] != ',') return errors::New("extraneous or missing \" in quoted-field");
    } else {
      while (i < text.size() && text[i] != ',') {
        if (text[i] == '"') return errors::New("bare \" in non-quoted-field");
        field += text[i++];
      }
    }
    fields.push_back(std::move(field));
    if (i >= text.size()) break;
    ++i;  // the comma
    // A comma at the very end still opens a field: "a," gives "a" and an empty one.
    if (i == text.size()) {
      fields.emplace_back();
      break;
    }
  }
  return fields;
}

// Two passes: the first builds the heads and finds the longest, the second pads to it. With the
// help head of 12 characters and a head of 19 for a text flag called name, maxLen is 19 and the
// help line gets 19 - 12 + 3 = 10 blanks, so both usages begin after 22 characters.
std::string flagUsages(const std::vector<const Flag*>& flags, int width) {
  std::vector<std::string> heads;
  std::size_t maxLen = 0;
  for (const Flag* f : flags) {
    std::string head = f->name() == "help" ? "  -h, --help" : "      --" + f->name();
    if (auto type = f->typeName(); !type.empty()) head += " " + type;
    maxLen = std::max(maxLen, head.size());
    heads.push_back(std::move(head));
  }
  std::string out;
  for (std::size_t i = 0; i < flags.size(); ++i) {
    const Flag* f = flags[i];
    std::string usage = f->usage();
    if (!f->defaultIsZero()) {
      usage += " (default " + (f->kind() == FlagKind::String ? goQuote(f->defaultText()) : f->defaultText()) + ")";
    }
    std::string line = heads[i] + std::string(maxLen - heads[i].size() + 3, ' ') + wrapUsage(maxLen + 3, width, usage);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

}  // namespace zv::cli
