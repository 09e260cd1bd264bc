#include "cmd/kit/utils.h"

#include <string_view>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "lib/fsutil/fsutil.h"
#include "lib/json/cause.h"
#include "lib/nesting/nesting.h"

namespace zv::cmd {

errors::Result<std::optional<nlohmann::json>> readJSONObjectFromFile(const std::string& path) {
  auto read = fsutil::readFile(path, kMaxJSONFileBytes);
  if (!read) return read.error();
  const std::string& content = *read;

  if (auto err = nesting::checkJSONText(content)) {
    return errors::New(fmt::format("invalid JSON in {}: {}", path, errors::message(err)));
  }
  nlohmann::json value;
  try {
    value = nlohmann::json::parse(content, [](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      if (event == nlohmann::json::parse_event_t::value && parsed.is_number()) parsed = parsed.get<double>();
      return true;
    });
  } catch (const nlohmann::json::exception& e) {
    return errors::New(fmt::format("invalid JSON in {}: {}", path, json::plainCause(e)));
  }
  if (value.is_null()) return std::optional<nlohmann::json>();
  if (!value.is_object()) {
    return errors::New(fmt::format("invalid JSON in {}: cannot decode {} into an object", path, value.type_name()));
  }
  return std::optional<nlohmann::json>(std::move(value));
}

errors::Result<tarnvale::RawJSON> readRawJSONObjectFromFile(const std::string& path) {
  auto content = fsutil::readFile(path, kMaxJSONFileBytes);
  if (!content) return content.error();
  auto value = tarnvale::RawJSON::parse(*content);
  if (!value) return errors::New(fmt::format("invalid JSON in {}: {}", path, errors::message(value.error())));
  if (!value->isObject() && !value->isNull()) {
    const char first = value->text().front();
    const char* type = first == '[' ? "array" : first == '"' ? "string" : first == 't' || first == 'f' ? "boolean" : "number";
    return errors::New(fmt::format("invalid JSON in {}: cannot decode {} into an object", path, type));
  }
  return value;
}

}  // namespace zv::cmd
