// The current user's import job operations.
#include "tarnvale/import_job.h"
#include "tarnvale/urls.h"

#include "lib/json/writer.h"
#include "tarnvale/user.h"

namespace zv::tarnvale {

namespace {

// The record is moved into the new job and the endpoint is shared with it, for fetched, listed,
// started and blank jobs alike.
std::shared_ptr<ImportJob> made(importJobInfo&& info, const std::shared_ptr<apiServerEndpoint>& transport) {
  return std::make_shared<restImportJob>(std::move(info), transport);
}

}  // namespace

errors::Result<std::shared_ptr<ImportJob>> restUser::GetImportJobDetails(const std::string& id) {
  auto target = importJobURL(*transport_, id);
  if (!target) return target.error();
  importJobInfo info;
  // Only the success of next matters here: the record itself is read into info, which made then
  // takes over.
  auto next = transport_->get(*target, emptyPayload(), info);
  if (!next) return next.error();
  return made(std::move(info), transport_);
}

namespace {

// The filters are query values, encoded as such; the listing keeps its closing slash.
std::string importJobsURL(apiServerEndpoint& transport, const std::map<std::string, std::string>& filters) {
  QueryValues query;
  // A map holds each key once, so each filter ends up with exactly one value in its list. A filter
  // with an empty value is still added.
  for (const auto& [key, value] : filters) query[key].push_back(value);
  // The empty last part is what produces the closing slash. The query text is appended directly,
  // so its separator has to come from requestParams.
  return transport.buildRelativeURL({"storage", "imports", ""}) + requestParams(query);
}

}  // namespace

errors::Error restUser::GetImportJobs(const std::map<std::string, std::string>& filters,
                                      const Listed<ImportJob>& each) {
  return eachListed<importJobInfo>(*transport_, importJobsURL(*transport_, filters), each,
                                   [this](importJobInfo&& info) { return made(std::move(info), transport_); });
}

// Starts from a default record and makes no request.
std::shared_ptr<ImportJob> restUser::InstantiateImportJob() { return made(importJobInfo{}, transport_); }

errors::Result<std::shared_ptr<ImportJob>> restUser::StartImportJob(const std::string& volume,
                                                                    const std::string& location,
                                                                    const std::string& project, const std::string& name,
                                                                    bool overwrite) {
  json::ObjectWriter body(json::Markup::Kept);
  // source and destination are nested writers on body, unlike in StartExportJob, where the inner
  // objects are built apart. Each is closed before body gets its next key, and both before finish;
  // keep that order, since they write into the same object.
  auto source = body.object("source");
  source.text("volume", volume);
  source.text("location", location);
  source.close();
  auto destination = body.object("destination");
  destination.text("project", project);
  // Without a name the key is left out rather than sent as an empty text.
  if (!name.empty()) destination.text("name", name);
  destination.close();
  if (overwrite) body.boolean("overwrite", true);
  importJobInfo started;
  if (errors::Error err = transport_->post(transport_->buildRelativeURL({"storage", "imports"}),
                                           Payload::text(body.finish()), started)) {
    return err;
  }
  return made(std::move(started), transport_);
}

}  // namespace zv::tarnvale
