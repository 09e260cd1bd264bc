// The current user's export job operations.
#include "tarnvale/export_job.h"
#include "tarnvale/urls.h"

#include <nlohmann/json.hpp>
#include "tarnvale/user.h"

namespace zv::tarnvale {

namespace {

std::shared_ptr<ExportJob> made(exportJobInfo&& info, const std::shared_ptr<apiServerEndpoint>& transport) {
  return std::make_shared<restExportJob>(std::move(info), transport);
}

}  // namespace

errors::Result<std::shared_ptr<ExportJob>> restUser::GetExportJobByID(const std::string& id) {
  auto target = exportJobURL(*transport_, id);
  if (!target) return target.error();
  exportJobInfo info;
  auto next = transport_->get(*target, emptyPayload(), info);
  if (!next) return next.error();
  return made(std::move(info), transport_);
}

errors::Error restUser::GetExportJobs(const Listed<ExportJob>& each) {
  return eachListed<exportJobInfo>(*transport_, transport_->buildRelativeURL({"storage", "exports"}), each,
                                   [this](exportJobInfo&& info) { return made(std::move(info), transport_); });
}

std::shared_ptr<ExportJob> restUser::InstantiateExportJob() { return made(exportJobInfo{}, transport_); }

errors::Result<std::shared_ptr<ExportJob>> restUser::StartExportJob(const std::string& file, const std::string& volume,
                                                                    const std::string& location,
                                                                    const JSONMap& properties, bool overwrite) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["source"] = {{"file", file}};
  body["destination"] = nlohmann::ordered_json::object();
  body["destination"]["volume"] = volume;
  body["destination"]["location"] = location;
  if (!properties.is_null()) body["properties"] = properties;
  if (overwrite) body["overwrite"] = true;
  exportJobInfo started;
  if (errors::Error err = transport_->post(transport_->buildRelativeURL({"storage", "exports"}), body, started)) {
    return err;
  }
  return made(std::move(started), transport_);
}

}  // namespace zv::tarnvale
