/*
 * Reads a raw JSON object field: an absent key leaves the field untouched, while an explicit null
 * resets it.
 */
#include "tarnvale/jsonmap.h"

namespace zv::tarnvale {

void readJSONMap(ObjectReader& in, std::string_view key, JSONMap& field) {
  auto value = in.find(key);
  if (!value) return;
  if (value->isNull()) {
    field = nullptr;
    return;
  }
  if (!value->isObject()) {
    in.decoder().typeMismatch(key, *value, "map[string]interface {}");
    return;
  }
  field = value->toJSON();
}

}  // namespace zv::tarnvale
