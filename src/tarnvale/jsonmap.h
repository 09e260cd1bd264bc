// Record fields that hold a JSON object of any values as the platform sent
// it (a volume's service, a job's source and destination).
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "tarnvale/decode.h"

namespace zv::tarnvale {

// Null when the record has none, else an object.
using JSONMap = nlohmann::json;

// Reads an object, or null for an absent key or null; any other value is a
// type mismatch and leaves the field as it was.
void readJSONMap(ObjectReader& in, std::string_view key, JSONMap& field);

// True when the map holds no entry (null or {}).
inline bool isEmptyMap(const JSONMap& map) { return !map.is_object() || map.empty(); }

}  // namespace zv::tarnvale
