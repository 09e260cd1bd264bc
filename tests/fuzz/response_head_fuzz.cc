// The head of an answer, the input being the header lines libcurl hands over
// (split after each LF). No head crashes its reader; the status is a
// three-digit code or 0, its line without its line end; names and values carry no blanks at their ends;
// and every field kept is found again by its name in the answer's headers.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/http/http.h"
#include "lib/http/response_head.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool trimmed(std::string_view s) { return s.empty() || (!blank(s.front()) && !blank(s.back())); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zv::http::ResponseHead head;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t n = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::string_view line = text.substr(0, n);
    text.remove_prefix(n);
    const bool began = head.take(line);
    if (began != line.starts_with("HTTP/")) std::abort();
  }
  if (head.status < 0 || head.status > 999) std::abort();
  if (!head.statusLine.empty() && (head.statusLine.back() == '\n' || head.statusLine.back() == '\r')) std::abort();
  zv::http::Headers headers;
  for (const auto& field : head.fields) {
    if (!trimmed(field.name) || !trimmed(field.value)) std::abort();
    if (field.name.find(':') != std::string::npos) std::abort();
    headers.add(field.name, field.value);
  }
  for (const auto& field : head.fields) {
    if (!headers.get(field.name)) std::abort();
  }
  return 0;
}
