/*
 * Gives the files and metadata commands their argument holders, checks, messages and the main step
 * that the metadata commands share. A check stores arguments in a static holder, and the main step
 * reads them from there. A fetched file is turned into a message of plain values, whose record
 * carries one callback each for JSON, text and table, with a copy of the message in each. The two
 * command groups register themselves at the end.
 */
#include "cmd/files/files.h"

#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/print.h"
#include "lib/console/console.h"
#include "lib/json/writer.h"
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

// The id is stored in filesArgs() before it is tested, and a copy is returned so that
// checkMetadataSyntax can keep it in its own holder.
std::string checkFileIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& id = filesArgs().fileID;
  id = positionalIDArgument(command, args, specs);
  // An id that cannot be a path segment is refused here with that error's message, before the main
  // step makes a client.
  if (auto segment = tarnvale::pathSegment(id); !segment) rejectArgument(errors::message(segment.error()));
  return id;
}

// Has three outcomes: no value when the flag is missing or has no entries, the pairs when they
// parse, and an error when they don't. The inner optional keeps "not given" apart from a failure.
errors::Result<std::optional<MetadataPairs>> metadataFlag(cli::Command& command) {
  const cli::Flag* flag = command.flag("metadata");
  if (!flag || flag->listValue().empty()) return std::optional<MetadataPairs>();
  auto pairs = parseMetadataPairs(flag->listValue());
  if (!pairs) return pairs.error();
  return std::optional<MetadataPairs>(std::move(*pairs));
}

// No pairs give an object without keys, not an absent value.
tarnvale::RawJSON metadataOf(const MetadataPairs& pairs) {
  json::ObjectWriter metadata;
  for (const auto& [key, value] : pairs) metadata.text(key, value);
  return metadata.finishRaw();
}

// An absent list and an empty one both print as empty text; the JSON form keeps them apart. The
// tags a and b give "a,b".
std::string printTags(const std::optional<std::vector<std::string>>& tags) {
  std::string out;
  if (!tags) return out;
  for (const auto& tag : *tags) out += (out.empty() ? "" : ",") + tag;
  return out;
}

// The type is written even when the rest is empty. A location a/b without a volume adds
// ",location:a/b" and nothing more.
std::string printStorage(const tarnvale::FileStorage* storage) {
  if (!storage) return "";
  std::string out = "type:" + tarnvale::toString(storage->GetType());
  if (!storage->GetLocation().empty()) out += ",location:" + storage->GetLocation();
  if (!storage->GetVolume().empty()) out += ",volume:" + storage->GetVolume();
  return out;
}

namespace {

// Called inside the JSON callbacks, so debug is looked up when a record is rendered, not when it
// is built.
int jsonIndent() { return globals().debug ? 2 : -1; }

}  // namespace

Record filesInfoMessage::record() const {
  Record r;
  r.jsonText = [m = *this] {
    json::ObjectWriter j(jsonIndent());
    // Times are RFC 3339 here, while the text and table forms use utctime::text.
    j.text("id", m.ID)
        .text("name", m.Name)
        .text("project", m.ProjectID)
        .text("created_on", utctime::rfc3339(m.CreationTime))
        .text("modified_on", utctime::rfc3339(m.ModificationTime))
        .text("type", m.Type)
        .text("parent", m.Parent)
        .number("size", std::to_string(m.Size))
        .raw("metadata", m.Metadata);
    // Absent tags become null and an empty list stays an empty array.
    if (m.Tags) {
      std::vector<tarnvale::RawJSON> tags;
      tags.reserve(m.Tags->size());
      for (const auto& tag : *m.Tags) tags.push_back(tarnvale::RawJSON::ofText(tag));
      j.array("tags", tags);
    } else {
      j.raw("tags", tarnvale::RawJSON::null());
    }
    // JSON gets origin and storage as whole values; the other two forms show only the origin's
    // task and the ready-made StorageText.
    j.raw("origin", tarnvale::originJSON(m.Origin));
    j.raw("storage", tarnvale::storageJSON(m.Storage));
    return j.finish();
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
    // The twelve headings match the twelve cells below by position, so a column is added to both.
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
  // The cast to a reference throws std::bad_cast when the entry is not a File, so callers must
  // pass files only.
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
  // The storage type for JSON comes from restFile's own info. For another kind of File it keeps
  // its default, while StorageText below is built from GetType() and has a type either way.
  if (const auto* own = dynamic_cast<const tarnvale::restFile*>(&f)) m.Storage.Type = own->info().Storage.Type;
  m.Storage.Location = storage.GetLocation();
  m.Storage.Volume = storage.GetVolume();
  m.StorageText = printStorage(&storage);
  return m;
}

// The names are the labels that the text form of filesInfoMessage uses, so a renamed label changes
// in both places. The main steps call this before they print.
void setThemeFilesInfoMessage() {
  for (const char* theme : {"ID", "Name", "ProjectID", "CreationTime", "ModificationTime", "Type", "Parent", "Size",
                            "Metadata", "Tags", "Origin", "Storage"}) {
    console::SetColor(theme, {});
  }
}

Record metadataInfoMessage::record() const {
  Record r;
  r.jsonText = [m = *this] {
    json::ObjectWriter j(jsonIndent());
    j.text("file_id", m.FileID).raw("metadata", m.Metadata);
    return j.finish();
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

// Fills the holder that mainMetadata reads, and has to run before it.
errors::Error checkMetadataSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  auto& a = metadataArgs();
  a.fileID = checkFileIDArgument(command, args, specs);
  // Without specs the check ends with the id stored, and a.metadata keeps what it had.
  if (specs.empty()) return nullptr;
  auto pairs = metadataFlag(command);
  if (!pairs) return pairs.error();
  a.metadata = std::move(*pairs);
  return nullptr;
}

// Without a change this only fetches and prints. With one, the fetched object is changed first and
// Update() sends it afterwards, so the printed metadata is read from the changed object.
errors::Error mainMetadata(std::optional<MetadataChange> change) {
  auto client = newTarnValeClientOrPanic();
  setThemeFilesInfoMessage();
  const auto& a = metadataArgs();
  auto fetched = client->GetCurrentUser()->GetFileByID(a.fileID);
  if (!fetched) return reportFailure(fetched.error(), naming("Failed to retrieve file with file ID", a.fileID));
  auto& file = **fetched;

  if (change) {
    // When no metadata was given, the object has no keys: an edit then patches with nothing, and a
    // set hands over an empty object.
    const tarnvale::RawJSON given = metadataOf(a.metadata.value_or(MetadataPairs{}));
    // The else branch takes every value other than Edit, so a new kind of change would act as a
    // set until it gets its own branch.
    if (*change == MetadataChange::Edit) {
      // Values of the keys not given go back exactly as they came.
      file.PatchMetadata(given);
    } else {
      file.SetMetadata(given);
    }
    // A dry run skips only the sending; the change made above still shows in the output.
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
  r.jsonText = [m = *this] {
    json::ObjectWriter j(jsonIndent());
    j.text("id", m.FileID).text("name", m.Name);
    // Without a value the key is left out, not written as null.
    if (m.Destination) j.text("project", *m.Destination);
    return j.finish();
  };
  // "Update" is registered by no files command, so the sentence stays plain.
  r.text = [m = *this] { return console::Colorize("Update", console::sanitize(naming(m.sentence, m.FileID))); };
  // The project appears in the JSON form only; the table has just the id and name.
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

// Nothing refers to these two objects by name; constructing them is what registers the groups.
// Within one source file they are built from top to bottom, so files comes before metadata.
const Registration registration(filesRecord);
const Registration metadataRegistration(metadataRecord);

}  // namespace

}  // namespace zv::cmd::files
