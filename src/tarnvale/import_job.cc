/*
 * Decodes import job records and keeps a job's result file in step with its record. Reload builds
 * the job's URL from its ID, replaces the record, then has bindResult rebuild the file object from
 * it.
 */
#include "tarnvale/import_job.h"

#include "tarnvale/urls.h"

namespace zv::tarnvale {

void decodeRecord(CaseBlindObjectReader& in, importJobInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("state", r.State);
  in.read("overwrite", r.Overwrite);
  readRawObject(in, "source", r.Source);
  readRawObject(in, "destination", r.Destination);
  if (auto value = in.find("result"); value && !value->isNull()) {
    // Decoded into a local first, so a value that is not an object leaves r.Result as it was.
    fileSystemEntityInfo result;
    decodeValue(*value, result, in.decoder(), "result");
    if (value->isObject()) r.Result = std::move(result);
  }
  readRawObject(in, "error", r.Error);
  in.read("started_on", r.StartedOn);
  in.read("finished_on", r.FinishedOn);
}

errors::Result<std::string> importJobURL(const apiServerEndpoint& transport, const std::string& id) {
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  return transport.buildRelativeURL({"storage", "imports", *segment});
}

// Makes a new file object each time; pointers handed out earlier by GetResult keep the old one.
void restImportJob::bindResult() {
  result_ = info_.Result ? std::make_shared<restFile>(*info_.Result, transport_) : nullptr;
}

errors::Error restImportJob::Reload() {
  auto target = importJobURL(*transport_, info_.ID);
  if (!target) return target.error();
  if (errors::Error err = reloadFrom(*target)) return err;
  bindResult();
  return nullptr;
}

}  // namespace zv::tarnvale
