/*
 * Lists the user's export jobs by id and state. Each job handed to the callback is added to a
 * printer, which is told to print once the whole call has succeeded.
 */
#include "cmd/exports/exports.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"

namespace zv::cmd::exports {

namespace {

// The 2 in the type is the number of entries and grows with them. The accessors return views, so
// the text has to belong to the job and not to a temporary.
constexpr FieldList<tarnvale::ExportJob, 2> kListedExportFields{{{
    {"id", "", "ID", [](const tarnvale::ExportJob& job) -> std::string_view { return job.GetID(); }},
    {"state", "", "State", [](const tarnvale::ExportJob& job) -> std::string_view { return job.GetState(); }},
}}};

errors::Error mainExportsList() {
  auto client = newTarnValeClientOrPanic();
  ListPrinter out(kListedExportFields.table(true));
  errors::Error err = client->GetCurrentUser()->GetExportJobs(
      [&out](const tarnvale::ExportJob& job) { out.add(kListedExportFields, job); });
  // A listing that fails part way returns here, so out.print() is not reached even when some jobs
  // were added.
  if (err) return reportFailure(err, "Failed to retrieve export jobs.");
  out.print();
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
