// Free-form JSON kept as text: no input crashes RawJSON. What it keeps is
// compact JSON that reads as the input reads and that it keeps unchanged
// when read again; and each layout of it reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/json/jsondoc.h"
#include "tarnvale/rawjson.h"

using zv::json::JSONDocument;
using zv::tarnvale::RawJSON;

namespace {

nlohmann::json tree(std::string_view text) { return nlohmann::json::parse(text); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = JSONDocument::parse(text);
  auto parsed = RawJSON::parse(text);
  if (!doc) {
    if (parsed) std::abort();
    return 0;
  }
  if (!parsed) std::abort();
  const auto root = doc->root();
  auto raw = RawJSON::of(root);
  if (!raw || *raw != *parsed) std::abort();
  if (tree(raw->text()) != tree(text)) std::abort();
  auto again = RawJSON::parse(raw->text());
  if (!again || *again != *raw) std::abort();

  std::string laidOut;
  raw->appendTo(laidOut, 2, 1);
  if (tree(laidOut) != tree(text)) std::abort();

  return 0;
}
