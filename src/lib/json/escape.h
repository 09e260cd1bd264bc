// The escapes the program's JSON writer makes in text that nlohmann dumped:
// "<", ">", "&" and the two line separators (which occur only inside
// strings) become \u escapes, as the platform's own encoder writes them.
#pragma once

#include <string>
#include <string_view>

namespace zv::json {

void appendEscapedDump(std::string& out, std::string_view dumped);

}  // namespace zv::json
