/*
 * Registers files metadata get, which runs the shared metadata main step with no change asked for.
 */
#include "cmd/files/files.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::files {

namespace {

CommandRecord metadataGetRecord() {
  CommandRecord r;
  r.parent = "files metadata";
  r.use = "get <file_id>";
  r.shortDesc = "Returns the metadata values for the specified file.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) {
    // Empty specs are passed on, as get has no metadata flag to copy or require.
    return checkMetadataSyntax(command, args, {});
  };
  r.main = [] { return mainMetadata(std::nullopt); };
  return r;
}

const Registration registration(metadataGetRecord);

}  // namespace

}  // namespace zv::cmd::files
