/*
 * Lists the current user's volumes by id and name. GetVolumes hands over one volume at a time,
 * each is wrapped in a Record and added to a ListPrinter, and the printer is finished once the
 * listing has succeeded.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "cmd/volumes/volumes.h"

namespace zv::cmd::volumes {

namespace {

// A listed volume in every form. Its text line ends with a tab.
constexpr FieldList<tarnvale::Volume, 2> kListedVolumeFields{{{
    {"id", "", "ID", [](const tarnvale::Volume& v) -> std::string_view { return v.GetID(); }},
    {"name", "", "Name", [](const tarnvale::Volume& v) -> std::string_view { return v.GetName(); }},
}}};

Record volumeListInfoMessage(const tarnvale::Volume& v) {
  Record r;
  // The three closures hold the volume by reference, so they may run only while that volume is
  // alive; a Record kept beyond it would read a dead object.
  r.jsonText = [&v] { return kListedVolumeFields.jsonText(v); };
  r.text = [&v] { return kListedVolumeFields.text(v) + "\t"; };
  r.row = [&v] { return kListedVolumeFields.row(v); };
  return r;
}

errors::Error mainVolumesList() {
  auto client = newTarnValeClientOrPanic();
  ListPrinter out(kListedVolumeFields.table(true));
  errors::Error err =
      client->GetCurrentUser()->GetVolumes([&out](const tarnvale::Volume& v) { out.add(volumeListInfoMessage(v)); });
  // An error returns before out.print(), so a listing that broke off is not finished as if it were
  // whole.
  if (err) return reportFailure(err, "Failed to list volumes.");
  out.print();
  return nullptr;
}

CommandRecord volumesListRecord() {
  CommandRecord r;
  r.parent = "volumes";
  r.use = "list";
  r.shortDesc = "List all the volumes you have registered.";
  r.longDesc = r.shortDesc;
  r.kind = CommandKind::NoArgsLeaf;
  r.main = mainVolumesList;
  return r;
}

const Registration registration(volumesListRecord);

}  // namespace

}  // namespace zv::cmd::volumes
