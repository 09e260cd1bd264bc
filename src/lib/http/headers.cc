#include <algorithm>

#include "lib/http/http.h"
#include "lib/text/text.h"

namespace zv::http {

namespace {

bool sameName(std::string_view a, std::string_view b) { return text::equalFold(a, b); }

bool isTokenChar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Upper case at the start and after each '-', lower case elsewhere; a name
// with characters outside a token is kept as it is.
std::string canonicalName(std::string_view name) {
  if (!std::all_of(name.begin(), name.end(), isTokenChar)) return std::string(name);
  std::string out(name);
  bool start = true;
  for (char& c : out) {
    c = start ? text::upper(c) : text::lower(c);
    start = c == '-';
  }
  return out;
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
  fields_.push_back(Header{canonicalName(name), std::string(value)});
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
