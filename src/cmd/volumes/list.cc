#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/volumes/volumes.h"

namespace zv::cmd::volumes {

namespace {

// A listed volume in text and JSON form; it points to the volume, which outlives it.
Record volumeListInfoMessage(const tarnvale::Volume* v) {
  Record r;
  r.jsonText = [v] { return marshalStringFields({{"id", v->GetID()}, {"name", v->GetName()}}); };
  r.text = [v] { return quotedFields({{"", v->GetID()}, {"", v->GetName()}}) + "\t"; };
  return r;
}

TableLayout volumeListInfoMessages(const std::vector<std::shared_ptr<tarnvale::Volume>>& volumes) {
  TableLayout t{{"ID", "Name"}, {}};
  t.rowLines = true;
  for (const auto& v : volumes) t.rows.push_back({v->GetID(), v->GetName()});
  return t;
}

errors::Error mainVolumesList() {
  auto client = newTarnValeClientOrPanic();
  auto volumes = client->GetCurrentUser()->GetVolumes();
  if (!volumes) return reportFailure(volumes.error(), "Failed to list volumes.");
  const auto& listed = *volumes;
  printList(
      listed.size(), [&listed](std::size_t i) { return volumeListInfoMessage(listed[i].get()); },
      [&listed] { return volumeListInfoMessages(listed); });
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
