// Quoting of texts as the command line's messages show them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zv::cli {

// A text in double quotes with escapes.
std::string goQuote(std::string_view text);
// A text in backquotes, or in double quotes when it cannot be backquoted.
std::string backQuote(std::string_view text);
// A list of texts as [`a` `b`].
std::string backQuoteList(const std::vector<std::string>& texts);

}  // namespace zv::cli
