// The words for why a JSON text is refused, as nlohmann's parser gives them
// without its tag. The document reader only knows that it refused a body;
// this reads the body once more, step by step as nlohmann's lexer and parser
// take it, for the place and the reason. Nothing of it runs for a body read.
#pragma once

#include <string>
#include <string_view>

namespace zv::json {

// "parse error at line L, column C: syntax error while parsing <context> -
// <reason>..." or "number overflow parsing '<number>'"; empty for a text
// nlohmann accepts. Lines and columns count bytes, as nlohmann's do.
std::string refusalText(std::string_view text);

}  // namespace zv::json
