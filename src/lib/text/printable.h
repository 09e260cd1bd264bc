// The printable check of text.h fused with a copy, for writers that copy
// nearly every text they check.
#pragma once

#include <string_view>

namespace zv::text {

// Copies text to `to`, which has room for text.size() bytes, when it is
// printable ASCII (isPrintableASCII), checked as it is copied; false, with
// `to` partly written, when it is not.
bool copyPrintableASCII(char* to, std::string_view text);

}  // namespace zv::text
