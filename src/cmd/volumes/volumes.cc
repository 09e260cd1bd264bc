#include "cmd/volumes/volumes.h"

#include <nlohmann/json.hpp>

#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "lib/config/settings.h"
#include "lib/console/console.h"

namespace zv::cmd::volumes {

volumesArgsHolder& volumesArgs() {
  static volumesArgsHolder holder;
  return holder;
}

void volumeIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  volumesArgs().volumeID = positionalIDArgument(command, args, specs);
}

void checkAccessMode(const std::string& mode) {
  if (!mode.empty() && mode != "RO" && mode != "RW") rejectArgument("Invalid access mode.");
}

nlohmann::json maskedServiceObject(const nlohmann::json& service) {
  nlohmann::json shown = service;
  if (!shown.is_object()) return shown;
  auto credentials = shown.find("credentials");
  if (credentials == shown.end() || credentials->is_null()) return shown;
  if (credentials->is_object()) {
    for (auto& value : *credentials) value = config::maskSecret(defaultTextForm(value));
  } else {
    // Not the object the platform defines, but a secret all the same.
    *credentials = config::maskSecret(defaultTextForm(*credentials));
  }
  return shown;
}

Record volumeInfoMessage::record() const {
  Record r;
  r.json = [m = *this] {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (!m.ID.empty()) j["id"] = m.ID;
    if (!m.Name.empty()) j["name"] = m.Name;
    j["active"] = m.Active;
    if (!m.Description.empty()) j["description"] = m.Description;
    if (!m.AccessMode.empty()) j["access_mode"] = m.AccessMode;
    if (!m.CreatedOn.empty()) j["created_on"] = m.CreatedOn;
    if (!m.UpdatedOn.empty()) j["updated_on"] = m.UpdatedOn;
    if (m.Service.is_object() && !m.Service.empty()) j["service"] = m.Service;
    return j;
  };
  setCellForms(
      r, {"ID", "Name", "Active", "Description", "Access mode", "Created on", "Updated on", "Service Object"},
      [m = *this] {
        return std::vector<std::string>{m.ID,        m.Name,      m.Active ? "true" : "false", m.Description,
                                        m.AccessMode, m.CreatedOn, m.UpdatedOn,                printInnerObject(m.Service)};
      },
      true);
  return r;
}

volumeInfoMessage fromTarnValeVolumes(tarnvale::Volume& v) {
  return {v.GetID(),         v.GetName(),       v.IsActive(),   v.GetDescription(),
          v.GetAccessMode(), v.GetCreationTime(), v.GetUpdateTime(), maskedServiceObject(v.GetServiceObj())};
}

errors::Error mainVolumesSetActive(bool active) {
  auto client = newTarnValeClientOrPanic();
  const auto& a = volumesArgs();
  auto volume = client->GetCurrentUser()->GetVolumeByID(a.volumeID);
  if (!volume) return reportFailure(volume.error(), naming("Failed to retrieve volume", a.volumeID));
  tarnvale::Volume& v = **volume;
  if (v.IsActive() != active) {
    if (globals().dryRun) {
      v.SetActive(active);
    } else if (errors::Error err = active ? v.Reactivate() : v.Deactivate(a.force)) {
      return reportFailure(err, naming(active ? "Failed to reactivate volume" : "Failed to deactivate volume",
                                       a.volumeID));
    }
  } else if (!globals().quiet && globals().selectedOutputFormat == OutputFormat::Text) {
    console::Println(active ? "Volume already activated." : "Volume already deactivated.");
  }
  printMsg(fromTarnValeVolumes(v).record());
  return nullptr;
}

namespace {

CommandRecord volumesRecord() { return groupRecord("volumes", "Manage volumes on the Platform."); }

const Registration registration(volumesRecord);

}  // namespace

}  // namespace zv::cmd::volumes
