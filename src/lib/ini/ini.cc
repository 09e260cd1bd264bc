/*
 * Reads INI text into a Document of sections and keys, lets callers look up and change them, and
 * writes the result back with its comments. parse() holds comment lines in a pending list until
 * the next header or key takes them; what is left at the end becomes the trailing comments.
 * Section::set and Document::addSection refuse names that would not read back the same, and
 * serialize() relies on that. Blank lines and column alignment are not stored, so a rewrite lays
 * them out anew.
 */
#include "lib/ini/ini.h"

#include <algorithm>
#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"
#include "lib/text/text.h"

namespace zv::ini {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
namespace {

// The blanks trimmed around names and values; a newline ends the line instead.
constexpr std::string_view kBlanks = " \t\r\f\v";


bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// A text that would read back differently after a rewrite.
bool changesOnReread(std::string_view s) { return hasLineBreak(s) || text::trim(s, kBlanks) != s; }

bool isQuoted(std::string_view s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; }

// A value with surrounding blanks (or one that looks quoted itself) is written
// in double quotes so that reading gives it back unchanged.
std::string quoteIfNeeded(const std::string& value) {
  // A value that is itself quoted gets a second pair, because unquote removes exactly one: "a"
  // with its quotes is written as ""a"" and reads back as "a", quotes included.
  if (text::trim(value, kBlanks) != value || isQuoted(value)) return "\"" + value + "\"";
  return value;
}

// Quotes inside the value stay, and there are no escape sequences.
std::string unquote(std::string_view value) {
  if (isQuoted(value)) value = value.substr(1, value.size() - 2);
  return std::string(value);
}

errors::Error lineError(size_t line, std::string_view what) { return errors::New(fmt::format("line {}: {}", line, what)); }

}  // namespace

// Compares names exactly, without folding case; null when there is no such key.
const Key* Section::key(std::string_view name) const {
  for (const Key& k : keys_) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

// A missing key and a key with an empty value both give an empty string; key() tells them apart.
std::string Section::value(std::string_view name) const {
  const Key* k = key(name);
  return k ? k->value : std::string();
}

errors::Error Section::set(std::string_view name, std::string_view value) {
  // Each refused form would be read as something else: "=" would end the name early, "[" would
  // open a header, and "#" or ";" would start a comment.
  if (name.empty() || changesOnReread(name) || name.find('=') != std::string_view::npos || name.front() == '[' ||
      name.front() == '#' || name.front() == ';') {
    return errors::New(fmt::format("invalid key name '{}'", name));
  }
  if (hasLineBreak(value)) {
    return errors::New(fmt::format("value of key '{}' cannot be written: it has a line break", name));
  }
  for (Key& k : keys_) {
    if (k.name == name) {
      // Only the value is replaced, so the key keeps its place and its comments.
      k.value = std::string(value);
      return nullptr;
    }
  }
  keys_.push_back(Key{std::string(name), std::string(value), {}});
  return nullptr;
}

Section* Document::find(std::string_view name) {
  for (Section& s : sections_) {
    if (s.name_ == name) return &s;
  }
  return nullptr;
}

// The non-const overload only searches, so casting const away here modifies nothing.
const Section* Document::find(std::string_view name) const { return const_cast<Document*>(this)->find(name); }

errors::Result<const Section*> Document::section(std::string_view name) const {
  const Section* s = folded_ ? find(text::lower(name)) : find(name);
  // The unnamed leading section is reported as missing here, although find("") can return it.
  if (!s || name.empty()) return errors::New(fmt::format("section '{}' does not exist", text::lower(name)));
  return s;
}

errors::Result<Section*> Document::addSection(std::string_view name) {
  // The name must survive being put in brackets and trimmed again by parse(). An existing section
  // of that name is returned as it is, not duplicated.
  if (name.empty() || changesOnReread(name) || name.find(']') != std::string_view::npos) {
    return errors::New(fmt::format("invalid section name '{}'", name));
  }
  if (Section* s = find(name)) return s;
  sections_.emplace_back(std::string(name));
  return &sections_.back();
}

errors::Result<Document> parse(std::string_view text, Options options) {
  Document doc;
  // Remembered so that section() folds the names it looks up in the same way as the stored ones.
  doc.folded_ = options.foldNames;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());

  Section* current = nullptr;
  std::vector<std::string> pending;  // comments waiting for the key or header they describe
  size_t lineNo = 0;
  size_t pos = 0;
  const auto fold = [&](std::string_view name) { return options.foldNames ? text::lower(name) : std::string(name); };
  // A repeated header continues the section opened before, so its keys join the earlier ones and
  // its comments are added to those already there.
  const auto openSection = [&](std::string name) {
    current = doc.find(name);
    if (!current) {
      doc.sections_.emplace_back(std::move(name));
      current = &doc.sections_.back();
    }
    current->comments_.insert(current->comments_.end(), pending.begin(), pending.end());
    pending.clear();
  };
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // "\r" is among the blanks, so lines ending in "\r\n" read the same as those ending in "\n".
    std::string_view line = text::trim(text.substr(pos, end - pos), kBlanks);
    // On a last line without a newline this goes one past the size, which ends the loop.
    pos = end + 1;
    ++lineNo;

    // Pending comments survive a blank line and still go to the next key or header.
    if (line.empty()) continue;
    if (line.front() == '#' || line.front() == ';') {
      pending.emplace_back(line);
      continue;
    }
    size_t eq = line.find('=');
    // In plain mode a line with "=" after its first character is a key even if it starts with "[":
    // "[a]=b" sets the key "[a]". Otherwise "[" always means a header.
    const bool plainKey = options.plain && eq != std::string_view::npos && eq > 0;
    if (line.front() == '[' && !plainKey) {
      if (options.plain && (line.size() < 2 || line.back() != ']')) return lineError(lineNo, "invalid INI syntax");
      if (line.back() != ']') return lineError(lineNo, "section header without closing \"]\"");
      // The line has at least two characters here, since a lone "[" failed the checks above, so
      // size() - 2 cannot wrap around.
      std::string_view raw = text::trim(line.substr(1, line.size() - 2), kBlanks);
      if (raw.empty() && !options.plain) return lineError(lineNo, "empty section name");
      openSection(fold(raw));
      continue;
    }

    if (options.plain && !plainKey) return lineError(lineNo, "invalid INI syntax");
    if (eq == std::string_view::npos) return lineError(lineNo, "expected \"name = value\"");
    std::string_view rawName = text::trim(line.substr(0, eq), kBlanks);
    if (rawName.empty()) return lineError(lineNo, "key without a name");
    std::string name = fold(rawName);
    std::string_view rawValue = text::trim(line.substr(eq + 1), kBlanks);
    std::string value = options.plain ? std::string(rawValue) : unquote(rawValue);

    if (!current) {
      // Keys before the first header belong to the unnamed leading section.
      doc.sections_.emplace_front("");
      // current is null only until the first header or key, so the new section is the sole one at
      // this point and later headers follow it.
      current = &doc.sections_.front();
    }
    auto found = std::find_if(current->keys_.begin(), current->keys_.end(), [&](const Key& k) { return k.name == name; });
    if (found != current->keys_.end()) {
      // For a duplicate key the last value wins, at the position of the first, and the comments of
      // both are kept.
      found->value = std::move(value);
      found->comments.insert(found->comments.end(), pending.begin(), pending.end());
    } else {
      current->keys_.push_back(Key{std::move(name), std::move(value), std::move(pending)});
    }
    // Also needed after the move above, which leaves the vector in an unspecified state.
    pending.clear();
  }
  doc.trailing_ = std::move(pending);
  return doc;
}

errors::Result<Document> load(const std::string& path, Options options) {
  auto text = fsutil::readFile(path);
  if (!text) return text.error();
  auto doc = parse(*text, options);
  // Puts the path with the parse error, which by itself names just the line.
  if (!doc) return errors::Wrap(doc.error(), path);
  return doc;
}

std::string serialize(const Document& doc) {
  std::string out;
  for (const Section& s : doc.sections()) {
    // An unnamed section with nothing in it would add only a stray blank line.
    if (s.name().empty() && s.keys().empty() && s.comments().empty()) continue;
    for (const std::string& c : s.comments()) out += c + "\n";
    if (!s.name().empty()) out += "[" + s.name() + "]\n";
    // The longest name sets the column of "=": with "a" and "long" the width is 4, so "a" gets
    // three extra blanks. parse() trims them off again.
    size_t width = 0;
    for (const Key& k : s.keys()) width = std::max(width, k.name.size());
    for (const Key& k : s.keys()) {
      for (const std::string& c : k.comments) out += c + "\n";
      out += k.name;
      out.append(width - k.name.size(), ' ');
      out += " = " + quoteIfNeeded(k.value) + "\n";
    }
    out += "\n";
  }
  for (const std::string& c : doc.trailingComments()) out += c + "\n";
  // A first key whose name begins with the byte-order mark would lose it to
  // the reader, which skips one mark at the start of a file; a mark of our
  // own keeps the name.
  if (out.starts_with(kByteOrderMark)) out.insert(0, kByteOrderMark);
  return out;
}

}  // namespace zv::ini
