// The facade's volume, import job and export job operations: those of the current user, passed through.
#include "tarnvale/client.h"

namespace zv::tarnvale {

// Name, description and accessMode are all plain texts, so only their order tells them apart;
// nothing is checked here before the user gets them.
errors::Result<std::shared_ptr<Volume>> Client::CreateVolume(const std::string& name, const std::string& description,
                                                             const std::string& accessMode, const RawJSON& service) {
  return GetCurrentUser()->CreateVolume(name, description, accessMode, service);
}

errors::Result<std::shared_ptr<Volume>> Client::GetVolumeByID(const std::string& id) {
  return GetCurrentUser()->GetVolumeByID(id);
}

errors::Result<std::shared_ptr<Volume>> Client::InstantiateVolume() { return GetCurrentUser()->InstantiateVolume(); }

// The volume comes from a newly fetched user; when the fetch fails, its error is returned and no
// volume is made.
errors::Result<std::shared_ptr<Volume>> restClient::InstantiateVolume() {
  auto fresh = freshUser();
  if (!fresh) return fresh.error();
  return (*fresh)->InstantiateVolume();
}

errors::Result<std::shared_ptr<ImportJob>> Client::GetImportJobDetails(const std::string& id) {
  return GetCurrentUser()->GetImportJobDetails(id);
}

errors::Result<std::shared_ptr<ImportJob>> Client::InstantiateImportJob() {
  return GetCurrentUser()->InstantiateImportJob();
}

// Volume, location, project and name are four texts the compiler cannot tell apart. The order
// differs from StartExportJob, which begins with the file.
errors::Result<std::shared_ptr<ImportJob>> Client::StartImportJob(const std::string& volume,
                                                                  const std::string& location,
                                                                  const std::string& project,
                                                                  const std::string& name, bool overwrite) {
  return GetCurrentUser()->StartImportJob(volume, location, project, name, overwrite);
}

// Each call goes through freshUser and so through getUser, even when a job was instantiated just
// before; no user is reused between calls.
errors::Result<std::shared_ptr<ImportJob>> restClient::InstantiateImportJob() {
  auto fresh = freshUser();
  if (!fresh) return fresh.error();
  return (*fresh)->InstantiateImportJob();
}

errors::Result<std::shared_ptr<ExportJob>> Client::GetExportJobByID(const std::string& id) {
  return GetCurrentUser()->GetExportJobByID(id);
}

errors::Result<std::shared_ptr<ExportJob>> Client::InstantiateExportJob() {
  return GetCurrentUser()->InstantiateExportJob();
}

// File leads here, then volume and location; a call modelled on StartImportJob, where volume comes
// first, would compile with its texts in the wrong places.
errors::Result<std::shared_ptr<ExportJob>> Client::StartExportJob(const std::string& file, const std::string& volume,
                                                                  const std::string& location,
                                                                  const RawJSON& properties, bool overwrite) {
  return GetCurrentUser()->StartExportJob(file, volume, location, properties, overwrite);
}

// The local result holds the user until the return value has been built, so the user outlives the
// call made on it.
errors::Result<std::shared_ptr<ExportJob>> restClient::InstantiateExportJob() {
  auto fresh = freshUser();
  if (!fresh) return fresh.error();
  return (*fresh)->InstantiateExportJob();
}

}  // namespace zv::tarnvale
