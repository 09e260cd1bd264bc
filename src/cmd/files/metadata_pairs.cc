/*
 * Parses key=value entries into a map and stops at the first malformed one.
 */
#include "cmd/files/metadata_pairs.h"

namespace zv::cmd::files {

errors::Result<MetadataPairs> parseMetadataPairs(const std::vector<std::string>& entries) {
  MetadataPairs pairs;
  for (const std::string& entry : entries) {
    const std::size_t equals = entry.find('=');
    // `a=b` and `a=` pass, the second with an empty value; `a` and `a=b=c` both fail with `a` as
    // the key.
    if (equals == std::string::npos || entry.find('=', equals + 1) != std::string::npos) {
      return errors::New("metadata flag key `" + entry.substr(0, equals) + "` has no value");
    }
    pairs[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return pairs;
}

}  // namespace zv::cmd::files
