/*
 * Registers files metadata edit, which shares its main step with get and put. The Edit value
 * passed to it makes the given pairs merge into the existing metadata instead of replacing it.
 */
#include "cmd/files/files.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::files {

namespace {

CommandRecord metadataEditRecord() {
  CommandRecord r;
  r.parent = "files metadata";
  r.use = "edit <file_id>";
  r.shortDesc = "Modifies the metadata for the specified file.";
  r.longDesc = r.shortDesc;
  r.example = "zv files metadata edit 5910874ae4b0c1f40cdfc462 --metadata disease_type=\"Acute Myeloid Leukemia\" ";
  r.check = checkMetadataSyntax;
  r.main = [] { return mainMetadata(MetadataChange::Edit); };
  return r;
}

const Registration registration(metadataEditRecord);

}  // namespace

}  // namespace zv::cmd::files
