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
  if (!doc) return invalid(errors::message(doc.error()));
  const json::JSONValue root = doc->root();
  if (!root.isObject() && !root.isNull()) {
    return invalid(fmt::format("cannot decode {} into an object", root.typeName()));
  }
  auto value = tarnvale::RawJSON::of(root);
  if (!value) return invalid(errors::message(value.error()));
  return value;
}

}  // namespace zv::cmd
