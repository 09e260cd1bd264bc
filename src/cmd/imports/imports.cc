/*
 * Provides what the import commands share: the argument holder, the test for job states, the
 * printable job record and the group command above them. A job is copied into a message, and the
 * message's record() packs callbacks for the JSON and cell forms. Each callback holds its own copy
 * of the message, so the record can outlive it.
 */
#include "cmd/imports/imports.h"

#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"

namespace zv::cmd::imports {

// One holder serves the whole run, made at the first call. It is given by reference, so what a
// check step writes is what the main step reads.
importsArgsHolder& importsArgs() {
  static importsArgsHolder holder;
  return holder;
}

bool isValidJobState(std::string_view state) {
  // The match is exact: `PENDING` passes, while `pending` and the empty text do not.
  return state == "PENDING" || state == "RUNNING" || state == "COMPLETED" || state == "FAILED";
}

namespace {

// The made file as the platform's file record: empty fields left out, the
// times as the platform sent them, origin and storage always.
tarnvale::RawJSON resultJSON(const tarnvale::File& made) {
  json::ObjectWriter j;
  const auto* own = dynamic_cast<const tarnvale::restFile*>(&made);
  // The fields come from restFile's info, so a file of another class gives a record with no fields
  // instead of an error.
  if (own == nullptr) return j.finishRaw();
  const tarnvale::fileSystemEntityInfo& f = own->info();
  auto text = [&j](const char* key, const std::string& value) {
    if (!value.empty()) j.text(key, value);
  };
  text("href", f.Href);
  text("id", f.ID);
  text("name", f.Name);
  text("project", f.ProjectID);
  text("created_on", f.CreationTime);
  text("modified_on", f.ModificationTime);
  text("type", f.Type);
  text("parent", f.Parent);
  // Zero counts as empty, so a file of 0 bytes has no size field.
  if (f.Size != 0) j.number("size", std::to_string(f.Size));
  if (f.Metadata.isObject() && !f.Metadata.isEmpty()) j.raw("metadata", f.Metadata);
  if (f.Tags && !f.Tags->empty()) {
    std::vector<tarnvale::RawJSON> tags;
    for (const auto& tag : *f.Tags) tags.push_back(tarnvale::RawJSON::ofText(tag));
    j.array("tags", tags);
  }
  j.raw("origin", tarnvale::originJSON(f.Origin));
  j.raw("storage", tarnvale::storageJSON(f.Storage));
  return j.finishRaw();
}

bool hasEntries(const tarnvale::RawJSON& map) { return map.isObject() && !map.isEmpty(); }

}  // namespace

Record importJobInfoMessage::record() const {
  Record r;
  r.jsonText = [m = *this] {
    json::ObjectWriter j(globals().debug ? 2 : -1);
    // The ID and state are written even when empty, the maps below only when they have entries.
    j.text("id", m.ID).text("state", m.State);
    if (hasEntries(m.Source)) j.raw("source", m.Source);
    if (hasEntries(m.Destination)) j.raw("destination", m.Destination);
    if (hasEntries(m.Error)) j.raw("error", m.Error);
    // The made file appears in the JSON form only; the five cells below leave it out.
    if (m.Result) j.raw("result", resultJSON(*m.Result));
    return j.finish();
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
  // The values are matched by position, so their order must follow the members of
  // importJobInfoMessage. Swapping two of one type, such as the ID and the state, would still
  // compile.
  return {job.GetID(), job.GetState(), job.GetSource(), job.GetDestination(), job.GetError(), job.GetResult()};
}

// Starts in lower case so that it can follow `Note that ` in the help of imports get.
const char* const kAliasNote =
    "when you import a file from your volume on your cloud storage provider (Amazon Web Services or Google Cloud "
    "Storage), you are creating an alias on the Platform which points to the file in your cloud storage bucket. "
    "Aliases appear as files on the Platform and can be copied, executed, and modified as such. They refer back to "
    "the respective file on the given volume.";

namespace {

CommandRecord importsRecord() {
  // The `W` replaces the note's first letter, which + 1 skips, so `when you` becomes `When you`.
  // The note has to keep starting with `w`.
  return groupRecord("imports", "Manage imports on the Platform.",
                     std::string("Manage imports on the Platform.\n\nW") + (kAliasNote + 1));
}

const Registration registration(importsRecord);

}  // namespace

}  // namespace zv::cmd::imports
