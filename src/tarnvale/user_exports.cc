// The current user's export job operations.
#include "tarnvale/export_job.h"
#include "tarnvale/urls.h"

#include "tarnvale/user.h"

namespace zv::tarnvale {

namespace {

// Wraps a record in a job object that shares the user's endpoint. The record is moved from, so a
// caller must not read it afterwards.
std::shared_ptr<ExportJob> made(exportJobInfo&& info, const std::shared_ptr<apiServerEndpoint>& transport) {
  return std::make_shared<restExportJob>(std::move(info), transport);
}

}  // namespace

errors::Result<std::shared_ptr<ExportJob>> restUser::GetExportJobByID(const std::string& id) {
  auto target = exportJobURL(*transport_, id);
  // An id that gives no URL ends here, before any request.
  if (!target) return target.error();
  exportJobInfo info;
  auto next = transport_->get(*target, emptyPayload(), info);
  if (!next) return next.error();
  return made(std::move(info), transport_);
}

errors::Error restUser::GetExportJobs(const Listed<ExportJob>& each) {
  // The lambda captures this only to reach transport_, so that each listed job shares the endpoint
  // with this user.
  return eachListed<exportJobInfo>(*transport_, transport_->buildRelativeURL({"storage", "exports"}), each,
                                   [this](exportJobInfo&& info) { return made(std::move(info), transport_); });
}

std::shared_ptr<ExportJob> restUser::InstantiateExportJob() { return made(exportJobInfo{}, transport_); }

errors::Result<std::shared_ptr<ExportJob>> restUser::StartExportJob(const std::string& file, const std::string& volume,
                                                                    const std::string& location,
                                                                    const RawJSON& properties, bool overwrite) {
  // The two inner objects are finished first and then spliced into body as raw JSON, which gives
  // the form {"source":{"file":"f1"},"destination":{"volume":"v1","location":"a.txt"}}.
  json::ObjectWriter source(json::Markup::Kept);
  source.text("file", file);
  json::ObjectWriter destination(json::Markup::Kept);
  destination.text("volume", volume).text("location", location);
  json::ObjectWriter body(json::Markup::Kept);
  body.raw("source", RawJSON(source.finishRaw())).raw("destination", RawJSON(destination.finishRaw()));
  // Absent and null properties both leave the key out, and overwrite travels only as true, so
  // false is expressed by its absence.
  if (!properties.absent() && !properties.isNull()) body.raw("properties", properties);
  if (overwrite) body.boolean("overwrite", true);
  // Filled from the answer to the POST; on an error it is dropped and no job object is made.
  exportJobInfo started;
  if (errors::Error err = transport_->post(transport_->buildRelativeURL({"storage", "exports"}),
                                           Payload::text(body.finish()), started)) {
    return err;
  }
  return made(std::move(started), transport_);
}

}  // namespace zv::tarnvale
