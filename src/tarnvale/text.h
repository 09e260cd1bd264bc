// Text helpers of the library.
#pragma once

#include <string_view>

namespace zv::tarnvale {

// Equal when compared without regard to ASCII case, as header names and
// the keys of the platform's records are.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace zv::tarnvale
