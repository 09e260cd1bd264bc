#include "cmd/exports/exports.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::exports {

namespace {

Record exportListInfoMessage(const tarnvale::ExportJob* job) {
  Record r;
  r.jsonText = [job] { return marshalStringFields({{"id", job->GetID()}, {"state", job->GetState()}}); };
  r.text = [job] { return quotedFields({{"", job->GetID()}, {"", job->GetState()}}); };
  return r;
}

TableLayout exportListInfoMessages(const std::vector<std::shared_ptr<tarnvale::ExportJob>>& jobs) {
  TableLayout t{{"ID", "State"}, {}};
  t.rowLines = true;
  for (const auto& job : jobs) t.rows.push_back({job->GetID(), job->GetState()});
  return t;
}

errors::Error mainExportsList() {
  auto client = newTarnValeClientOrPanic();
  auto jobs = client->GetCurrentUser()->GetExportJobs();
  if (!jobs) return reportFailure(jobs.error(), "Failed to retrieve export jobs.");
  const auto& listed = *jobs;
  printList(
      listed.size(), [&listed](std::size_t i) { return exportListInfoMessage(listed[i].get()); },
      [&listed] { return exportListInfoMessages(listed); });
  return nullptr;
}

CommandRecord exportsListRecord() {
  CommandRecord r;
  r.parent = "exports";
  r.use = "list";
  r.shortDesc = "Lists the export jobs initiated by the user.";
  r.longDesc =
      "Lists the export jobs initiated by the user.\n\n"
      "Note that when you export a file from a project on the Platform into a volume, you write to your cloud storage "
      "bucket on Amazon Web Services or Google Cloud Storage.";
  r.kind = CommandKind::NoArgsLeaf;
  r.main = mainExportsList;
  return r;
}

const Registration registration(exportsListRecord);

}  // namespace

}  // namespace zv::cmd::exports
