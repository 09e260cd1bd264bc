// The INI reader and writer of the credentials file, for the program and for
// the API client library alike. A Document keeps its sections and keys in
// file order together with the comment lines written before them, so that a
// rewrite keeps everything it did not change.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::ini {

struct Options {
  // Lower-cases section and key names while reading.
  bool foldNames = false;
  // The API client library's reading: a line with "=" after its first
  // character is a key even when it looks like a header ("[a=b]" is the key
  // "[a"), values are kept as written (quotes included), "[]" names the
  // unnamed section, and every other line is "invalid INI syntax".
  bool plain = false;
};

class Document;
errors::Result<Document> parse(std::string_view text, Options options);

struct Key {
  std::string name;
  std::string value;
  std::vector<std::string> comments;  // whole comment lines written just before the key
};

class Section {
 public:
  explicit Section(std::string name) : name_(std::move(name)) {}

  // Empty for the keys written before the first section header.
  const std::string& name() const { return name_; }
  const std::vector<Key>& keys() const { return keys_; }
  std::vector<std::string>& comments() { return comments_; }
  const std::vector<std::string>& comments() const { return comments_; }

  // Exact match on the key's name; nullptr when absent.
  const Key* key(std::string_view name) const;
  bool hasKey(std::string_view name) const { return key(name) != nullptr; }
  // The key's value, empty when absent.
  std::string value(std::string_view name) const;
  // Replaces the value of an existing key (its place and comments stay) or
  // appends the key. Fails for a name or value that cannot be written as one
  // key line.
  errors::Error set(std::string_view name, std::string_view value);

 private:
  friend class Document;
  friend errors::Result<Document> parse(std::string_view text, Options options);
  std::string name_;
  std::vector<std::string> comments_;  // comment lines written just before the header
  std::vector<Key> keys_;
};

class Document {
 public:
  const std::deque<Section>& sections() const { return sections_; }
  // Comment lines after the last key of the file.
  std::vector<std::string>& trailingComments() { return trailing_; }
  const std::vector<std::string>& trailingComments() const { return trailing_; }

  // The named section; in a document read with folded names the name is
  // folded too. Fails with "section '<name>' does not exist".
  errors::Result<const Section*> section(std::string_view name) const;
  // Exact match on the stored name; nullptr when absent.
  Section* find(std::string_view name);
  const Section* find(std::string_view name) const;
  // The section with exactly that name, appended when missing. Fails for a
  // name that cannot be written as a header. Sections stay where they are in
  // memory when others are added.
  errors::Result<Section*> addSection(std::string_view name);

 private:
  friend errors::Result<Document> parse(std::string_view text, Options options);
  std::deque<Section> sections_;
  std::vector<std::string> trailing_;
  bool folded_ = false;
};

// Reads INI text: "[name]" headers, "name = value" keys (blanks around the
// separator and the value are dropped), comment lines starting with "#" or
// ";". Sections with the same name (after folding) are merged in the place of
// the first one: the later section's keys override. A key repeated in a
// section keeps its first place and its last value. Errors give the line's
// number, never its text: the line may hold a token.
errors::Result<Document> parse(std::string_view text, Options options = {});

// Reads and parses a file; a read error as it is, a parse error after the
// file's path.
errors::Result<Document> load(const std::string& path, Options options = {});

// The standard layout: comments, "[name]", one line per key with the names of
// a section padded so that the " = " separators line up, and a blank line
// after each section.
std::string serialize(const Document& doc);

}  // namespace zv::ini
