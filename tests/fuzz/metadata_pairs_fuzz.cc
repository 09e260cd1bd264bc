// The key=value pairs of a metadata flag: entries are the input split at NUL
// bytes. No input crashes the parser; what it accepts holds each key's last
// value, and what it refuses names the first entry that is not one pair.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/files/metadata_pairs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> entries;
  if (!text.empty()) {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string_view::npos; start = end + 1) {
      entries.emplace_back(text.substr(start, end - start));
    }
    entries.emplace_back(text.substr(start));
  }
  auto got = zv::cmd::files::parseMetadataPairs(entries);

  const std::string* firstBad = nullptr;
  zv::cmd::files::MetadataPairs want;
  for (const std::string& entry : entries) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos || entry.find('=', equals + 1) != std::string::npos) {
      firstBad = &entry;
      break;
    }
    want[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  if (firstBad != nullptr) {
    if (got) std::abort();
    const std::string key = firstBad->substr(0, firstBad->find('='));
    if (zv::errors::message(got.error()) != "metadata flag key `" + key + "` has no value") std::abort();
  } else if (!got || *got != want) {
    std::abort();
  }
  return 0;
}
