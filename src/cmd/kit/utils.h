// The JSON documents that commands read from files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "lib/errors/errors.h"
#include "tarnvale/rawjson.h"

namespace zv::cmd {

// Decodes the whole file as one JSON object, every number made a double. A
// file holding null gives no object and no error; anything else that is not
// an object is an error.
errors::Result<std::optional<nlohmann::json>> readJSONObjectFromFile(const std::string& path);
// readJSONObjectFromFile with every number kept exactly as written; a file
// holding null gives the null value.
errors::Result<tarnvale::RawJSON> readRawJSONObjectFromFile(const std::string& path);
// What the readers above take at most.
inline constexpr std::size_t kMaxJSONFileBytes = 64 << 20;

}  // namespace zv::cmd
