// FieldList::object, apart from the list itself: it builds a JSON tree, which
// only the few records that add to their fields' object need.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "cmd/kit/records.h"

namespace zv::cmd {

template <class T, std::size_t N>
nlohmann::ordered_json FieldList<T, N>::object(const T& item) const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& f : fields) j[std::string(f.key)] = std::string(f.value(item));
  return j;
}

}  // namespace zv::cmd
