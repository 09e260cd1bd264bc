// The one UTF-8 encoder behind the "\uXXXX" escapes of the hand-written readers.
#pragma once

#include <string>

namespace zv::config {

void appendUtf8(std::string& out, char32_t cp);

}  // namespace zv::config
