// The reader of API answers: no input crashes it or its conversion to a
// tree, it refuses exactly what nlohmann's parser refuses, apart from
// documents nested past the bound, and what it reads is what nlohmann reads.
// A body handed over reads as the same body viewed, and a refusal is said in
// the reader's one form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/nesting/nesting.h"
#include "lib/config/value_json.h"
#include "lib/json/jsondoc.h"

using zv::json::JSONDocument;
using zv::json::JSONValue;

namespace {

std::size_t walk(JSONValue v) {
  std::size_t n = v.text().size() + v.size();
  if (v.isObject()) v.forEachMember([&](std::string_view key, JSONValue member) { n += key.size() + walk(member); });
  if (v.isArray()) v.forEachElement([&](JSONValue element) { n += walk(element); });
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = JSONDocument::parse(text);
  const bool deep = zv::nesting::jsonTextDepth(text) > zv::nesting::kMaxDepth;
  if (!deep && doc.ok() != nlohmann::json::accept(text)) std::abort();
  JSONDocument taken;
  const zv::errors::Error takenError = taken.reparseOwned(std::string(text));
  if (!doc.ok()) {
    const std::string words = zv::errors::message(doc.error());
    if (!takenError || zv::errors::message(takenError) != words) std::abort();
    if (words != "EOF" && !words.starts_with("invalid JSON at line ")) std::abort();
    if (zv::json::whyRefused(text).empty()) std::abort();
    return 0;
  }
  if (takenError || !zv::json::whyRefused(text).empty()) std::abort();
  (void)walk(doc->root());
  const nlohmann::json tree = zv::config::valueOf(doc->root());
  // Brackets past a NUL that ends the text are not read.
  if (zv::nesting::treeDepth(tree) > zv::nesting::kMaxDepth) std::abort();
  if (tree != nlohmann::json::parse(text)) std::abort();
  (void)tree.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (auto v = doc->root().member("id")) (void)v->text();
  return 0;
}
