#include <algorithm>
#include <array>
#include <string>

#include "lib/http/http.h"
#include "lib/text/text.h"

namespace zv::http {

namespace {

bool sameName(std::string_view a, std::string_view b) { return text::equalFold(a, b); }

// The characters of a token: letters, digits and "!#$%&'*+-.^_`|~".
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isTokenChar(char c) { return kTokenChars[static_cast<unsigned char>(c)]; }

// Upper case at the start and after each '-', lower case elsewhere; a name
// with characters outside a token is kept as it is. Written only where a
// character changes, so a name already canonical costs one pass.
void canonicalize(std::string& name) {
  bool canonical = true;
  bool start = true;
  for (char c : name) {
    if (!isTokenChar(c)) return;
    canonical = canonical && c == (start ? text::upper(c) : text::lower(c));
    start = c == '-';
  }
  if (canonical) return;
  start = true;
  for (char& c : name) {
    c = start ? text::upper(c) : text::lower(c);
    start = c == '-';
  }
}

}  // namespace

void Headers::set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(), [&](const Header& h) { return sameName(h.name, name); });
  if (first == fields_.end()) {
    add(name, value);
    return;
  }
  first->value = std::string(value);
  auto index = first - fields_.begin();
  fields_.erase(std::remove_if(fields_.begin() + index + 1, fields_.end(), [&](const Header& h) { return sameName(h.name, name); }),
                fields_.end());
}

void Headers::add(std::string_view name, std::string_view value) {
  // Room for a response's usual fields at the first one.
  if (fields_.capacity() == 0) fields_.reserve(12);
  Header& h = fields_.emplace_back(Header{std::string(name), std::string(value)});
  canonicalize(h.name);
}

void Headers::remove(std::string_view name) {
  fields_.erase(std::remove_if(fields_.begin(), fields_.end(), [&](const Header& h) { return sameName(h.name, name); }),
                fields_.end());
}

std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& h : fields_) {
    if (sameName(h.name, name)) return h.value;
  }
  return std::nullopt;
}

}  // namespace zv::http
