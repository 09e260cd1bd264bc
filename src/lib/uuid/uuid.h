// The platform's session ids are version-4 UUIDs; this tells them from any
// other token.
#pragma once

#include <string_view>

namespace zv::uuid {

// True for xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx where every x is 0-9 or a-f
// and V is one of 8, 9, a, A, b, B.
bool isUUID(std::string_view text);

}  // namespace zv::uuid
