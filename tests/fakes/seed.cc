/*
 * Builds the data set for a fake from a folder of JSON files. loadSeed collects and sorts the
 * files, and readSeedFile checks the size, syntax and shape of each before its records are merged
 * into the default fixtures. The first problem throws, so a caller gets the whole data set or none
 * of it.
 */
#include "fakes/seed.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>
#include <nlohmann/json.hpp>

#include "fakes/fake_platform.h"

namespace zv::fakes {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// A seed is a handful of records; anything bigger is a mistake.
constexpr std::uintmax_t kMaxSeedBytes = 4 << 20;

[[noreturn]] void refuse(const fs::path& file, const std::string& why) {
  throw std::runtime_error(file.string() + ": " + why);
}

json readSeedFile(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) refuse(file, ec.message());
  if (size > kMaxSeedBytes) refuse(file, "larger than " + std::to_string(kMaxSeedBytes) + " bytes");
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // False when the file could not be opened. An empty file gets past this, as the failure is then
  // set on text, and is refused below as not JSON.
  if (!in) refuse(file, "cannot be read");
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) refuse(file, "not JSON");
  if (!doc.is_object()) refuse(file, "not a JSON object");
  for (const auto& [key, value] : doc.items()) {
    if (key != "collections") refuse(file, "unknown key \"" + key + "\"");
    if (!value.is_object()) refuse(file, "\"collections\" is not an object");
    for (const auto& [path, records] : value.items()) {
      if (!records.is_array()) refuse(file, "collection \"" + path + "\" is not a list");
      for (const json& record : records) {
        if (!record.is_object()) refuse(file, "collection \"" + path + "\" holds a record that is not an object");
      }
    }
  }
  return doc;
}

}  // namespace

nlohmann::json loadSeed(const std::string& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  // On an error the iterator becomes the end, just as after a full pass, so ec has to be checked
  // after the loop.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json" && it->is_regular_file()) files.push_back(it->path());
  }
  if (ec) throw std::runtime_error(folder + ": " + ec.message());
  std::sort(files.begin(), files.end());

  json fixtures = FakePlatform::defaultFixtures();
  // Replaces the collections of the defaults; their other keys stay.
  json& collections = fixtures["collections"] = json::object();
  for (const fs::path& file : files) {
    const json doc = readSeedFile(file);
    if (!doc.contains("collections")) continue;
    for (const auto& [path, records] : doc["collections"].items()) {
      json& merged = collections[path];
      // A new path starts as null. Making it an array here keeps a collection whose list is empty.
      if (merged.is_null()) merged = json::array();
      for (const json& record : records) merged.push_back(record);
    }
  }
  return fixtures;
}

}  // namespace zv::fakes
