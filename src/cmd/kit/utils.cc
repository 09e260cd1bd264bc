#include "cmd/kit/utils.h"

#include <string_view>

#include <fmt/core.h>

#include "lib/fsutil/fsutil.h"
#include "lib/json/jsondoc.h"

namespace zv::cmd {

errors::Result<tarnvale::RawJSON> readRawJSONObjectFromFile(const std::string& path) {
  auto content = fsutil::readFile(path, kMaxJSONFileBytes);
  if (!content) return content.error();
  const auto invalid = [&path](std::string_view reason) {
    return errors::New(fmt::format("invalid JSON in {}: {}", path, reason));
  };
  auto doc = json::JSONDocument::parse(*content);
  // The reader's words begin with "invalid JSON" and say where; an empty file
  // is named as such rather than by the decoder's bare end-of-input error.
  if (!doc) return errors::New(fmt::format("{}: {}", path, json::whyRefused(*content)));
  const json::JSONValue root = doc->root();
  if (!root.isObject() && !root.isNull()) {
    return invalid(fmt::format("cannot decode {} into an object", root.typeName()));
  }
  auto value = tarnvale::RawJSON::of(root);
  if (!value) return invalid(errors::message(value.error()));
  return value;
}

}  // namespace zv::cmd
