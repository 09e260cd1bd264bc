// One call of the upload service's client, apart from drovan.h, which only
// the files that make calls need.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/drovan/drovan.h"

namespace zv::client::drovan {

struct Client::Call {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;
  std::optional<std::string> body;  // JSON text
};

}  // namespace zv::client::drovan
