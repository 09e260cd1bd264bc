// The platform's session ids are version-4 UUIDs; this tells them from any
// other token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zv::uuid {

// True for xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx where every x is 0-9 or a-f
// and V is one of 8, 9, a, A, b, B.
bool isUUID(std::string_view text);

// A random version-4 UUID in lower-case text form, from the system's
// cryptographic random source; nothing when that source fails.
std::optional<std::string> newV4();

}  // namespace zv::uuid
