#include "cmd/files/files.h"

#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "cmd/kit/utils.h"
#include "pkg/console/console.h"
#include "tarnvale/urls.h"

namespace zv::cmd::files {

filesArgsHolder& filesArgs() {
  static filesArgsHolder holder;
  return holder;
}

metadataArgsHolder& metadataArgs() {
  static metadataArgsHolder holder;
  return holder;
}

std::string checkFileIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& id = filesArgs().fileID;
  id = positionalIDArgument(command, args, specs);
  if (auto segment = tarnvale::pathSegment(id); !segment) rejectArgument(errors::message(segment.error()));
  return id;
}

errors::Result<std::optional<MetadataPairs>> metadataFlag(cli::Command& command) {
  const cli::Flag* flag = command.flag("metadata");
  if (!flag || flag->listValue().empty()) return std::optional<MetadataPairs>();
  auto pairs = parseMetadataPairs(flag->listValue());
  if (!pairs) return pairs.error();
  return std::optional<MetadataPairs>(std::move(*pairs));
}

nlohmann::json metadataOf(const MetadataPairs& pairs) {
  nlohmann::json metadata = nlohmann::json::object();
  for (const auto& [key, value] : pairs) metadata[key] = value;
  return metadata;
}

std::string printTags(const std::optional<std::vector<std::string>>& tags) {
  std::string out;
  if (!tags) return out;
  for (const auto& tag : *tags) out += (out.empty() ? "" : ",") + tag;
  return out;
}

std::string printStorage(const tarnvale::FileStorage* storage) {
  if (!storage) return "";
  std::string out = "type:" + tarnvale::toString(storage->GetType());
  if (!storage->GetLocation().empty()) out += ",location:" + storage->GetLocation();
  if (!storage->GetVolume().empty()) out += ",volume:" + storage->GetVolume();
  return out;
}

namespace {

// The metadata's JSON form: null when absent, keys in sorted order.
nlohmann::ordered_json metadataJSON(const nlohmann::json& metadata) {
  if (metadata.is_null()) return nullptr;
  return nlohmann::ordered_json::parse(metadata.dump());
}

}  // namespace

Record filesInfoMessage::record() const {
  Record r;
  r.json = [m = *this] {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = m.ID;
    j["name"] = m.Name;
    j["project"] = m.ProjectID;
    j["created_on"] = utctime::rfc3339(m.CreationTime);
    j["modified_on"] = utctime::rfc3339(m.ModificationTime);
    j["type"] = m.Type;
    j["parent"] = m.Parent;
    j["size"] = m.Size;
    j["metadata"] = metadataJSON(m.Metadata);
    j["tags"] = m.Tags ? nlohmann::ordered_json(*m.Tags) : nlohmann::ordered_json(nullptr);
    j["origin"] = nlohmann::ordered_json::object();
    if (!m.Origin.Task.empty()) j["origin"]["task"] = m.Origin.Task;
    j["storage"] = {{"type", m.Storage.Type}};
    if (!m.Storage.Location.empty()) j["storage"]["location"] = m.Storage.Location;
    if (!m.Storage.Volume.empty()) j["storage"]["volume"] = m.Storage.Volume;
    return j;
  };
  r.text = [m = *this] {
    const std::string created = utctime::text(m.CreationTime);
    const std::string modified = utctime::text(m.ModificationTime);
    const std::string size = std::to_string(m.Size);
    const std::string metadata = printInnerObject(m.Metadata);
    const std::string tags = printTags(m.Tags);
    return quotedFields({{"ID", m.ID},
                         {"Name", m.Name},
                         {"ProjectID", m.ProjectID},
                         {"CreationTime", created},
                         {"ModificationTime", modified},
                         {"Type", m.Type},
                         {"Parent", m.Parent},
                         {"Size", size},
                         {"Metadata", metadata},
                         {"Tags", tags},
                         {"Origin", m.Origin.Task},
                         {"Storage", m.StorageText}});
  };
  r.table = [m = *this] {
    TableLayout t{{"ID", "Name", "ProjectID", "Creation Time", "Modification Time", "Type", "Parent", "Size",
                   "Metadata", "Tags", "Origin Task", "Storage"},
                  {}};
    t.rowLines = true;
    t.rows.push_back({m.ID, m.Name, m.ProjectID, utctime::text(m.CreationTime), utctime::text(m.ModificationTime),
                      m.Type, m.Parent, std::to_string(m.Size), printInnerObject(m.Metadata), printTags(m.Tags),
                      m.Origin.Task, m.StorageText});
    return t;
  };
  return r;
}

filesInfoMessage fromTarnValeFiles(const tarnvale::FileSystemEntity& entry) {
  const auto& f = dynamic_cast<const tarnvale::File&>(entry);
  const auto& storage = f.GetFileStorage();
  filesInfoMessage m;
  m.ID = f.GetID();
  m.Name = f.GetName();
  m.ProjectID = f.GetProjectID();
  m.CreationTime = f.GetCreationTime();
  m.ModificationTime = f.GetModificationTime();
  m.Type = f.GetType();
  m.Parent = f.GetParentID();
  m.Size = f.GetSize();
  m.Metadata = f.GetMetadata();
  m.Tags = f.GetTags();
  m.Origin.Task = f.GetFileOrigin().GetTask();
  if (const auto* own = dynamic_cast<const tarnvale::file*>(&f)) m.Storage.Type = own->info().Storage.Type;
  m.Storage.Location = storage.GetLocation();
  m.Storage.Volume = storage.GetVolume();
  m.StorageText = printStorage(&storage);
  return m;
}

void setThemeFilesInfoMessage() {
  for (const char* theme : {"ID", "Name", "ProjectID", "CreationTime", "ModificationTime", "Type", "Parent", "Size",
                            "Metadata", "Tags", "Origin", "Storage"}) {
    console::SetColor(theme, {});
  }
}

Record metadataInfoMessage::record() const {
  Record r;
  r.json = [m = *this] {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["file_id"] = m.FileID;
    j["metadata"] = metadataJSON(m.Metadata);
    return j;
  };
  r.text = [m = *this] { return quotedFields({{"ID", m.FileID}, {"Name", printInnerObject(m.Metadata)}}); };
  r.table = [m = *this] {
    TableLayout t{{"FileID", "Metadata"}, {{m.FileID, printInnerObject(m.Metadata)}}};
    t.rowLines = true;
    return t;
  };
  return r;
}

metadataInfoMessage fromTarnValeMetadata(const tarnvale::FileSystemEntity& entry) {
  const auto& f = dynamic_cast<const tarnvale::File&>(entry);
  return {f.GetID(), f.GetMetadata()};
}

errors::Error checkMetadataSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  auto& a = metadataArgs();
  a.fileID = checkFileIDArgument(command, args, specs);
  if (specs.empty()) return nullptr;
  auto pairs = metadataFlag(command);
  if (!pairs) return pairs.error();
  a.metadata = std::move(*pairs);
  return nullptr;
}

errors::Error mainMetadata(std::optional<MetadataChange> change) {
  auto client = newTarnValeClientOrPanic();
  setThemeFilesInfoMessage();
  const auto& a = metadataArgs();
  auto fetched = client->GetCurrentUser()->GetFileByID(a.fileID);
  if (!fetched) return reportFailure(fetched.error(), naming("Failed to retrieve file with file ID", a.fileID));
  auto& file = **fetched;

  if (change) {
    const nlohmann::json given = metadataOf(a.metadata.value_or(MetadataPairs{}));
    if (*change == MetadataChange::Edit) {
      // Values of the keys not given go back exactly as they came.
      file.PatchMetadata(given);
    } else {
      file.SetMetadata(given);
    }
    if (!globals().dryRun) {
      if (errors::Error err = file.Update()) {
        return reportFailure(err, naming("Failed to update file with file ID", a.fileID));
      }
    }
  }
  printMsg(fromTarnValeMetadata(file).record());
  return nullptr;
}

Record fileChangeMessage::record() const {
  Record r;
  r.json = [m = *this] {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = m.FileID;
    j["name"] = m.Name;
    if (m.Destination) j["project"] = *m.Destination;
    return j;
  };
  // "Update" is registered by no files command, so the sentence stays plain.
  r.text = [m = *this] { return console::Colorize("Update", console::sanitize(naming(m.sentence, m.FileID))); };
  r.table = [m = *this] { return TableLayout{{"ID", "Name"}, {{m.FileID, m.Name}}}; };
  return r;
}

namespace {

CommandRecord filesRecord() { return groupRecord("files", "Manage files on the Platform."); }

CommandRecord metadataRecord() {
  return groupRecord(
      "metadata", "Manage file metadata on the Platform.",
      "Manage file metadata on the Platform. Apart from the standard set of metadata fields that can be seen through "
      "the visual interface, you are also able to add custom metadata for your files. Custom metadata fields are "
      "user-defined key-value pairs that allow you to provide additional metadata associated to files on the "
      "Platform.",
      "files");
}

const Registration registration(filesRecord);
const Registration metadataRegistration(metadataRecord);

}  // namespace

}  // namespace zv::cmd::files
