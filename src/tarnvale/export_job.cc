/*
 * Reads an export job's record from the keys of an answer and builds the job's URL from its id;
 * Reload joins the two, asking at that URL for a fresh record.
 */
#include "tarnvale/export_job.h"

#include "tarnvale/urls.h"

namespace zv::tarnvale {

void decodeRecord(CaseBlindObjectReader& in, exportJobInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("state", r.State);
  readRawObject(in, "source", r.Source);
  in.read("file", r.File);
  readRawObject(in, "destination", r.Destination);
  in.read("volume", r.Volume);
  in.read("location", r.Location);
  in.read("started_on", r.StartedOn);
  in.read("finished_on", r.FinishedOn);
  readRawObject(in, "properties", r.Properties);
  in.read("overwrite", r.Overwrite);
}

errors::Result<std::string> exportJobURL(const apiServerEndpoint& transport, const std::string& id) {
  // An id that pathSegment refuses ends here, so Reload fails without sending a request.
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  return transport.buildRelativeURL({"storage", "exports", *segment});
}

errors::Error restExportJob::Reload() {
  auto target = exportJobURL(*transport_, info_.ID);
  if (!target) return target.error();
  return reloadFrom(*target);
}

}  // namespace zv::tarnvale
