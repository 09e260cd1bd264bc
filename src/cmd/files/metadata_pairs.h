// The key=value pairs of a metadata flag. A pure function of the entries, so
// that it can be tested and fuzzed apart from any command.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lib/errors/errors.h"

namespace zv::cmd::files {

using MetadataPairs = std::map<std::string, std::string>;

// Each entry split at every "=" must give exactly a key and a value (either
// may be empty); a later entry with the same key replaces the earlier value.
// Otherwise the error "metadata flag key `<key>` has no value", the key being
// the text before the first "=" (the whole entry when it holds none).
errors::Result<MetadataPairs> parseMetadataPairs(const std::vector<std::string>& entries);

}  // namespace zv::cmd::files
