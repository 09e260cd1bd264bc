/*
 * Registers files metadata put, which shares its check and main step with edit. The Put value
 * makes the given pairs the whole metadata, so a key left out of the command is dropped.
 */
#include "cmd/files/files.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::files {

namespace {

CommandRecord metadataPutRecord() {
  CommandRecord r;
  r.parent = "files metadata";
  r.use = "put <file_id>";
  r.shortDesc = "Modifies the metadata for the specified file.";
  r.longDesc =
      "Overwrites the metadata for the specified file. Note that unlike the edit command, this command fully "
      "overwrites the values for all metadata fields. This means that when you run this command, you must enter "
      "values for every key required to specify the metadata, even if the values for some keys are unchanged. If you "
      "don't specify a value for a given metadata field, then any existing value for that field will be removed.";
  // Set directly, so the specs handed to the check reach it, unlike in get, which passes empty
  // ones.
  r.check = checkMetadataSyntax;
  r.main = [] { return mainMetadata(MetadataChange::Put); };
  return r;
}

const Registration registration(metadataPutRecord);

}  // namespace

}  // namespace zv::cmd::files
