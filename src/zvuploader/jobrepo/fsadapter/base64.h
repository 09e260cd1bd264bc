// Standard base64 (RFC 4648, padded), the encoding of list elements.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zv::zvuploader::fsadapter {

std::size_t base64Length(std::size_t bytes);
void appendBase64(std::string& out, std::string_view bytes);
// Nothing when text is not padded standard base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace zv::zvuploader::fsadapter
