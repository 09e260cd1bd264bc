/*
 * Copies an exception's message, minus nlohmann's leading tag.
 */
#include "lib/json/cause.h"

#include <string_view>

namespace zv::json {

std::string plainCause(const std::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    // Without a closing "] " the message stays whole.
    if (const std::size_t tag = text.find("] "); tag != std::string_view::npos) text.remove_prefix(tag + 2);
  }
  return std::string(text);
}

}  // namespace zv::json
