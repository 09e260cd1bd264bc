// The data set the fake serves when started by hand: the default user and
// upload-service record, and the collections of every seed/<resource>.json.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace zv::fakes {

// The fixtures of FakePlatform::defaultFixtures() with the collections of
// every *.json file in the folder, read in name order. Each file holds
// {"collections": {"<path>": [records]}}; a collection named in several
// files gets the records of each, in that order. Throws std::runtime_error
// naming the file that cannot be read or has another shape.
nlohmann::json loadSeed(const std::string& folder);

}  // namespace zv::fakes
