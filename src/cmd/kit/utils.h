// The JSON documents that commands read from files.
#pragma once

#include <cstddef>
#include <string>

#include "lib/errors/errors.h"
#include "tarnvale/rawjson.h"

namespace zv::cmd {

// Decodes the whole file as one JSON object, every number kept exactly as
// written. A file holding null gives the null value; anything else that is
// not an object is an error.
errors::Result<tarnvale::RawJSON> readRawJSONObjectFromFile(const std::string& path);
// What the JSON readers of files take at most.
inline constexpr std::size_t kMaxJSONFileBytes = 64 << 20;

}  // namespace zv::cmd
