/*
 * Holds what the volumes commands share: the argument holder, the usage and mode checks, the
 * editing and masking of service objects, the printable record and the step that switches a volume
 * on or off. A command's check step writes the holder and its main step reads it. Volumes reach
 * the output through fromTarnValeVolumes, which masks credentials by way of withMembers, and then
 * record(). The volumes group itself is registered at the end.
 */
#include "cmd/volumes/volumes.h"

#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "lib/config/settings.h"
#include "lib/console/console.h"

namespace zv::cmd::volumes {

volumesArgsHolder& volumesArgs() {
  // One holder serves the whole process and is built on first use, so references to its fields
  // stay valid while a command runs.
  static volumesArgsHolder holder;
  return holder;
}

void volumeIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  volumesArgs().volumeID = positionalIDArgument(command, args, specs);
}

void checkAccessMode(const std::string& mode) {
  if (!mode.empty() && mode != "RO" && mode != "RW") rejectArgument("Invalid access mode.");
}

// Copies the members whose keys are not being replaced, appends the new ones, then parses the
// result to get it sorted. Setting endpoint to "y" in {"type":"s3","endpoint":"x"} gives
// {"endpoint":"y","type":"s3"}.
tarnvale::RawJSON withMembers(const tarnvale::RawJSON& object,
                              const std::vector<std::pair<std::string, tarnvale::RawJSON>>& members) {
  json::ObjectWriter out;
  if (object.isObject()) {
    if (auto doc = json::JSONDocument::parse(object.text())) {
      doc->root().forEachMember([&](std::string_view key, json::JSONValue value) {
        for (const auto& member : members) {
          // Skipping the old member here keeps the key from appearing twice once the new one is
          // appended.
          if (member.first == key) return;
        }
        if (auto kept = tarnvale::RawJSON::of(value)) out.raw(key, *kept);
      });
    }
  }
  for (const auto& [key, value] : members) out.raw(key, value);
  // The writer keeps its order; the kept form sorts the keys.
  auto sorted = tarnvale::RawJSON::parse(out.finish());
  // If the built text does not parse, the caller gets the original object back without the
  // changes.
  return sorted ? std::move(*sorted) : object;
}

tarnvale::RawJSON maskedServiceObject(const tarnvale::RawJSON& service) {
  if (!service.isObject()) return service;
  auto doc = json::JSONDocument::parse(service.text());
  if (!doc) return service;
  const auto credentials = doc->root().lastMember("credentials");
  // Missing or null credentials leave nothing to hide, so the object goes back unchanged and gains
  // no credentials member.
  if (!credentials || credentials->isNull()) return service;
  tarnvale::RawJSON masked;
  if (credentials->isObject()) {
    json::ObjectWriter each;
    credentials->forEachMember([&each](std::string_view key, json::JSONValue value) {
      // Values are turned into text before masking, so numbers or nested values are masked too,
      // and each comes out as a string.
      each.text(key, config::maskSecret(defaultTextForm(value)));
    });
    masked = each.finishRaw();
  } else {
    // Not the object the platform defines, but a secret all the same.
    masked = tarnvale::RawJSON::ofText(config::maskSecret(defaultTextForm(*credentials)));
  }
  return withMembers(service, {{"credentials", std::move(masked)}});
}

Record volumeInfoMessage::record() const {
  Record r;
  // Both closures take their own copy of the message, so the Record may outlive the
  // volumeInfoMessage it was made from.
  r.jsonText = [m = *this] {
    json::ObjectWriter j(globals().debug ? 2 : -1);
    if (!m.ID.empty()) j.text("id", m.ID);
    if (!m.Name.empty()) j.text("name", m.Name);
    // Written even when false, unlike the other fields, which are left out when empty; a reader
    // can therefore tell an inactive volume from a missing field.
    j.boolean("active", m.Active);
    if (!m.Description.empty()) j.text("description", m.Description);
    if (!m.AccessMode.empty()) j.text("access_mode", m.AccessMode);
    if (!m.CreatedOn.empty()) j.text("created_on", m.CreatedOn);
    if (!m.UpdatedOn.empty()) j.text("updated_on", m.UpdatedOn);
    if (m.Service.isObject() && !m.Service.isEmpty()) j.raw("service", m.Service);
    return j.finish();
  };
  // Headings and cells are matched by position, so a new column has to be added at the same place
  // in both lists.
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
  // The values fill volumeInfoMessage in the order its fields are declared. Most are strings, so a
  // swapped pair would still compile and show up under the wrong name.
  return {v.GetID(),         v.GetName(),       v.IsActive(),   v.GetDescription(),
          v.GetAccessMode(), v.GetCreationTime(), v.GetUpdateTime(), maskedServiceObject(v.GetServiceObj())};
}

errors::Error mainVolumesSetActive(bool active) {
  auto client = newTarnValeClientOrPanic();
  const auto& a = volumesArgs();
  auto volume = client->GetCurrentUser()->GetVolumeByID(a.volumeID);
  if (!volume) return reportFailure(volume.error(), naming("Failed to retrieve volume", a.volumeID));
  tarnvale::Volume& v = **volume;
  // A request is made only when the state differs. On a dry run the local object alone is
  // switched, so the record below shows the state that a real run would aim for.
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

// The subcommands name "volumes" as their parent, so this name has to match theirs.
CommandRecord volumesRecord() { return groupRecord("volumes", "Manage volumes on the Platform."); }

const Registration registration(volumesRecord);

}  // namespace

}  // namespace zv::cmd::volumes
