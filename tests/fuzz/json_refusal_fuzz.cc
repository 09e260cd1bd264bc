// The reader's words for what it refuses: for any input it accepts exactly
// what nlohmann's parser accepts, and where it refuses, its words are
// nlohmann's without the tag, apart from blank bodies ("EOF") and documents
// nested past the bound.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "harness/nlohmann_words.h"
#include "lib/json/jsondoc.h"
#include "lib/nesting/nesting.h"

using zv::json::JSONDocument;

namespace {

// nlohmann's words, or empty when it accepts the text.
std::string nlohmannRefusal(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "EOF";
  return zv::testing::nlohmannRefusal(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto viewed = JSONDocument::parse(text);
  JSONDocument taken;
  const zv::errors::Error takenError = taken.reparseOwned(std::string(text));
  const std::string words = viewed ? "" : viewed.error()->message();
  if (words != (takenError ? takenError->message() : "")) std::abort();
  const std::string want = nlohmannRefusal(text);
  if (viewed) {
    if (!want.empty()) std::abort();
    return 0;
  }
  // nlohmann has no bound: it may accept what the reader refuses as too deep.
  if (zv::nesting::jsonTextDepth(text) > zv::nesting::kMaxDepth) {
    if (words != "parse error: " + zv::nesting::tooDeepText()) std::abort();
    return 0;
  }
  if (words != want) std::abort();
  return 0;
}
