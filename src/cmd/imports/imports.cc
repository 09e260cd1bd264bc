#include "cmd/imports/imports.h"

#include <nlohmann/json.hpp>

#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "tarnvale/rawjson_tree.h"

namespace zv::cmd::imports {

importsArgsHolder& importsArgs() {
  static importsArgsHolder holder;
  return holder;
}

bool isValidJobState(std::string_view state) {
  return state == "PENDING" || state == "RUNNING" || state == "COMPLETED" || state == "FAILED";
}

namespace {

// The made file as the platform's file record: empty fields left out, the
// times as the platform sent them, origin and storage always.
nlohmann::ordered_json resultJSON(const tarnvale::File& made) {
  const auto* own = dynamic_cast<const tarnvale::restFile*>(&made);
  if (own == nullptr) return nlohmann::ordered_json::object();
  const tarnvale::fileSystemEntityInfo& f = own->info();
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  auto text = [&j](const char* key, const std::string& value) {
    if (!value.empty()) j[key] = value;
  };
  text("href", f.Href);
  text("id", f.ID);
  text("name", f.Name);
  text("project", f.ProjectID);
  text("created_on", f.CreationTime);
  text("modified_on", f.ModificationTime);
  text("type", f.Type);
  text("parent", f.Parent);
  if (f.Size != 0) j["size"] = f.Size;
  if (f.Metadata.isObject() && !f.Metadata.isEmpty()) j["metadata"] = tarnvale::treeOf(f.Metadata);
  if (f.Tags && !f.Tags->empty()) j["tags"] = *f.Tags;
  j["origin"] = nlohmann::ordered_json::object();
  if (!f.Origin.Task.empty()) j["origin"]["task"] = f.Origin.Task;
  j["storage"] = {{"type", f.Storage.Type}};
  if (!f.Storage.Location.empty()) j["storage"]["location"] = f.Storage.Location;
  if (!f.Storage.Volume.empty()) j["storage"]["volume"] = f.Storage.Volume;
  return j;
}

bool hasEntries(const nlohmann::json& map) { return map.is_object() && !map.empty(); }

}  // namespace

Record importJobInfoMessage::record() const {
  Record r;
  r.json = [m = *this] {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = m.ID;
    j["state"] = m.State;
    if (hasEntries(m.Source)) j["source"] = m.Source;
    if (hasEntries(m.Destination)) j["destination"] = m.Destination;
    if (hasEntries(m.Error)) j["error"] = m.Error;
    if (m.Result) j["result"] = resultJSON(*m.Result);
    return j;
  };
  setCellForms(
      r, {"ID", "State", "Source", "Destination", "Error"},
      [m = *this] {
        return std::vector<std::string>{m.ID, m.State, printInnerObject(m.Source), printInnerObject(m.Destination),
                                        printInnerObject(m.Error)};
      },
      true);
  return r;
}

importJobInfoMessage fromTarnValeImportJob(const tarnvale::ImportJob& job) {
  return {job.GetID(), job.GetState(), job.GetSource(), job.GetDestination(), job.GetError(), job.GetResult()};
}

const char* const kAliasNote =
    "when you import a file from your volume on your cloud storage provider (Amazon Web Services or Google Cloud "
    "Storage), you are creating an alias on the Platform which points to the file in your cloud storage bucket. "
    "Aliases appear as files on the Platform and can be copied, executed, and modified as such. They refer back to "
    "the respective file on the given volume.";

namespace {

CommandRecord importsRecord() {
  return groupRecord("imports", "Manage imports on the Platform.",
                     std::string("Manage imports on the Platform.\n\nW") + (kAliasNote + 1));
}

const Registration registration(importsRecord);

}  // namespace

}  // namespace zv::cmd::imports
