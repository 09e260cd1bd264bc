// Standard base64 (RFC 4648, padded): list elements of the on-disk store,
// bytes in JSON records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zv::base64 {

std::size_t base64Length(std::size_t bytes);
void appendBase64(std::string& out, std::string_view bytes);
// Nothing when text is not padded standard base64.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace zv::base64
