// One call of the upload service's client, apart from drovan.h: its body is a
// JSON tree, which only the files that make calls build.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/drovan/drovan.h"

namespace zv::client::drovan {

struct Client::Call {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  std::optional<nlohmann::json> body;
};

}  // namespace zv::client::drovan
