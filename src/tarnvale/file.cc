/*
 * Turns file and folder entries from the REST API into objects and sends their changes back.
 * Answers are decoded into a fileSystemEntityInfo, which makeEntity or a get wraps in a restFile
 * or restFolder sharing the caller's transport. Setters touch that record alone, and Update sends
 * it. Copy, move and rename go through relocate, while reading content goes through a download
 * handle made on first use and kept in download_. Listings either build one object per entry or,
 * in eachEntity, refill the same two objects for the whole run.
 */
#include "tarnvale/file.h"

#include <map>
#include <string_view>

#include "lib/json/writer.h"
#include "tarnvale/listed_into.h"
#include "tarnvale/project.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

namespace {

// Goes in as the last path part, after "list". It asks for no metadata, tags, origin or storage,
// which a Reload of the entry does not leave out, having no field list.
constexpr const char* kListFields = "?fields=href,id,name,project,created_on,modified_on,type,parent,size";

// Each key left out when empty, so an update never clears metadata or tags.
// The metadata goes back with its numbers as they came.
std::string editFileRequest(const fileSystemEntityInfo& info) {
  json::ObjectWriter body(json::Markup::Kept);
  if (!info.Name.empty()) body.text("name", info.Name);
  if (!info.Metadata.isEmpty()) body.json("metadata", info.Metadata.text());
  if (info.Tags && !info.Tags->empty()) body.texts("tags", *info.Tags);
  return body.finish();
}

// An empty argument means the key is not sent: a name "b.txt" with no project or parent gives
// {"name":"b.txt"}.
std::string copyFileRequest(const std::string& name, const std::string& project, const std::string& parent) {
  json::ObjectWriter body(json::Markup::Kept);
  if (!name.empty()) body.text("name", name);
  if (!project.empty()) body.text("project", project);
  if (!parent.empty()) body.text("parent", parent);
  return body.finish();
}

// Only the id is escaped here. The parts in after are passed on as they are, so they must already
// be fit for a URL: id "5f" with {"actions", "copy"} leads to files/5f/actions/copy.
errors::Result<std::string> fileURL(apiServerEndpoint& transport, const std::string& id,
                                    const std::vector<std::string>& after = {}) {
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  std::vector<std::string> parts{"files", *segment};
  parts.insert(parts.end(), after.begin(), after.end());
  return transport.buildRelativeURL(parts);
}

}  // namespace

// An origin without a task becomes an object with no keys, whereas fileRecordJSON writes the task
// key even when it is empty.
RawJSON originJSON(const originInfo& origin) {
  json::ObjectWriter j;
  if (!origin.Task.empty()) j.text("task", origin.Task);
  return j.finishRaw();
}

RawJSON storageJSON(const storageInfo& storage) {
  json::ObjectWriter j;
  j.text("type", storage.Type);
  if (!storage.Location.empty()) j.text("location", storage.Location);
  if (!storage.Volume.empty()) j.text("volume", storage.Volume);
  return j.finishRaw();
}

std::string toString(StorageType type) {
  switch (type) {
    case StorageType::PLATFORM:
      return "PLATFORM";
    case StorageType::VOLUME:
      return "VOLUME";
  }
  // Reached by a number that names no enumerator, such as static_cast<StorageType>(2).
  return "Unknown storage type.";
}

void decodeRecord(CaseBlindObjectReader& in, originInfo& r) { in.read("task", r.Task); }

void decodeRecord(CaseBlindObjectReader& in, storageInfo& r) {
  in.read("type", r.Type);
  in.read("location", r.Location);
  in.read("volume", r.Volume);
}

namespace {

// Each value is the index of its name in kEntityRecordKeys, so both lists must keep the same
// order: kSize is 8 and "size" is the ninth name. kEntityKeys stays last, as it gives the count.
enum EntityKey : std::size_t {
  kHref, kID, kName, kProject, kCreatedOn, kModifiedOn, kType, kParent, kSize, kMetadata, kTags, kOrigin, kStorage,
  kEntityKeys
};
// A listing reads thousands of these: one pass over each entry's keys.
constexpr RecordKeys<kEntityKeys> kEntityRecordKeys(std::array<std::string_view, kEntityKeys>{
    "href", "id", "name", "project", "created_on", "modified_on", "type", "parent", "size", "metadata", "tags",
    "origin", "storage"});

// The whole record, or with details false its id, name, project and type
// only, the rest checked for its type all the same.
void decodeEntity(CaseBlindObjectReader& in, fileSystemEntityInfo& r, bool details) {
  RecordMembers members(in, kEntityRecordKeys);
  // For the texts that only a detailed read keeps; details is handed on so that readText can still
  // check a value that is not wanted.
  const auto text = [&members, details](EntityKey key, std::string& field) { members.readText(key, field, details); };
  text(kHref, r.Href);
  members.read(kID, r.ID);
  members.read(kName, r.Name);
  members.read(kProject, r.ProjectID);
  text(kCreatedOn, r.CreationTime);
  text(kModifiedOn, r.ModificationTime);
  members.read(kType, r.Type);
  text(kParent, r.Parent);
  if (details) {
    members.read(kSize, r.Size);
  } else {
    // Read into a local that is thrown away: a size of the wrong type is noticed in both modes,
    // and r.Size stays untouched.
    std::int64_t size = 0;
    members.read(kSize, size);
  }
  // A null counts as a missing key and leaves the field as it was, so a record used again must be
  // cleared first. A value such as 5 or [] is reported as a mismatch and not stored.
  if (const auto& metadata = members.find(kMetadata); metadata && !metadata->isNull()) {
    if (!metadata->isObject()) {
      in.decoder().typeMismatch("metadata", *metadata, "object");
    } else if (details) {
      decodeValue(*metadata, r.Metadata, in.decoder(), "metadata");
    }
  }
  if (const auto& tags = members.find(kTags); tags && !tags->isNull()) {
    // Decoded apart from the record so that wrong elements are reported even without details. An
    // empty array gives a tag list that is present but empty; null or no key leaves Tags as it
    // was.
    std::vector<std::string> list;
    decodeValue(*tags, list, in.decoder(), "tags");
    if (tags->isArray() && details) r.Tags = std::move(list);
  }
  if (details) {
    members.read(kOrigin, r.Origin);
    members.read(kStorage, r.Storage);
  } else {
    originInfo origin;
    storageInfo storage;
    members.read(kOrigin, origin);
    members.read(kStorage, storage);
  }
}

// A listed entry read into a record held elsewhere.
struct listedEntityInto {
  // A reference, so the record must outlive the listing that fills it.
  fileSystemEntityInfo& info;
  FileListFields fields;
};

void decodeRecord(CaseBlindObjectReader& in, listedEntityInto& r) { decodeEntity(in, r.info, r.fields.details); }
// The choice in fields is left alone, since it holds for the whole listing and not for one entry.
void clearRecord(listedEntityInto& r) { clearRecord(r.info); }

}  // namespace

void decodeRecord(CaseBlindObjectReader& in, fileSystemEntityInfo& r) { decodeEntity(in, r, true); }

void clearRecord(fileSystemEntityInfo& r) {
  // clear() is used rather than a fresh record so that the strings' memory serves the next entry.
  // A field added to the record must be reset in this function too, or one entry's value would
  // show up in the next.
  for (std::string* text : {&r.Href, &r.ID, &r.Name, &r.ProjectID, &r.CreationTime, &r.ModificationTime, &r.Type,
                            &r.Parent, &r.Origin.Task, &r.Storage.Type, &r.Storage.Location, &r.Storage.Volume}) {
    text->clear();
  }
  r.Size = 0;
  r.Metadata = RawJSON();
  r.Tags.reset();
}

RawJSON fileRecordJSON(const fileSystemEntityInfo& f) {
  json::ObjectWriter j;
  j.text("href", f.Href).text("id", f.ID).text("name", f.Name).text("project", f.ProjectID);
  j.text("created_on", f.CreationTime).text("modified_on", f.ModificationTime).text("type", f.Type);
  j.text("parent", f.Parent).number("size", std::to_string(f.Size));
  j.raw("metadata", f.Metadata);
  // Keeps the two cases apart: a record without a tag list gives null, one with an empty list
  // gives [].
  if (f.Tags) {
    std::vector<RawJSON> tags;
    for (const auto& tag : *f.Tags) tags.push_back(RawJSON::ofText(tag));
    j.array("tags", tags);
  } else {
    j.raw("tags", RawJSON::null());
  }
  json::ObjectWriter origin;
  origin.text("task", f.Origin.Task);
  j.raw("origin", RawJSON(origin.finishRaw()));
  json::ObjectWriter storage;
  storage.text("type", f.Storage.Type).text("location", f.Storage.Location).text("volume", f.Storage.Volume);
  j.raw("storage", RawJSON(storage.finishRaw()));
  return j.finishRaw();
}

StorageType storageView::GetType() const {
  // Raised on a copy, a to z only, so the locale plays no part and the record keeps its spelling:
  // "Volume" compares as "VOLUME". An empty type gives PLATFORM.
  std::string upper = info_.Storage.Type;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "VOLUME" ? StorageType::VOLUME : StorageType::PLATFORM;
}

template <class Interface>
errors::Result<std::string> entity<Interface>::url(const std::vector<std::string>& after) const {
  return fileURL(*transport_, info_.ID, after);
}

// The body of url stands in this source file, not in the header, so it is instantiated here for
// the two interfaces in use.
template class entity<File>;
template class entity<Folder>;

// File.

errors::Result<std::shared_ptr<File>> restFile::relocate(const std::string& action, const std::string& project,
                                                         const std::string& parent, const std::string& name) {
  auto target = url({"actions", action});
  if (!target) return target.error();
  // The answer fills a new record for a new object. This object's own record is not changed, so
  // after a move it still gives the former name, project and parent.
  fileSystemEntityInfo moved;
  if (errors::Error err = transport_->post(*target, Payload::text(copyFileRequest(name, project, parent)), moved)) {
    return err;
  }
  return std::shared_ptr<File>(std::make_shared<restFile>(std::move(moved), transport_));
}

errors::Result<std::shared_ptr<File>> restFile::Copy(const Project& project) {
  return relocate("copy", project.GetID(), "", "");
}

// The folder's id alone names the target; no project is sent with it.
errors::Result<std::shared_ptr<File>> restFile::CopyIntoFolder(const Folder& folder, const std::string& name) {
  return relocate("copy", "", folder.GetID(), name);
}

errors::Result<std::shared_ptr<File>> restFile::CopyToFile(const Project& project, const std::string& name) {
  return relocate("copy", project.GetID(), "", name);
}

errors::Result<std::shared_ptr<File>> restFile::Move(const Project& project) {
  return relocate("move", project.GetID(), "", "");
}

errors::Result<std::shared_ptr<File>> restFile::MoveIntoFolder(const Folder& folder, const std::string& name) {
  return relocate("move", "", folder.GetID(), name);
}

errors::Result<std::shared_ptr<File>> restFile::MoveToFile(const Project& project, const std::string& name) {
  return relocate("move", project.GetID(), "", name);
}

// A rename is a move with neither project nor parent, so the body holds the name alone. The new
// name is seen on the returned file, not on this one.
errors::Result<std::shared_ptr<File>> restFile::Rename(const std::string& name) {
  return relocate("move", "", "", name);
}

errors::Error restFile::Delete() {
  auto target = url();
  if (!target) return target.error();
  return deleteAt(*target);
}

// Replaces the record but not download_: a handle made earlier stays in use.
errors::Error restFile::Reload() {
  auto target = url();
  if (!target) return target.error();
  return reloadFrom(*target);
}

errors::Result<std::shared_ptr<DownloadInfo>> restFile::GetDownloadInfo() {
  if (download_) return std::shared_ptr<DownloadInfo>(download_);
  // The handle below is given info_.Size, and an entry from a short listing may hold 0 there, so
  // the record is fetched first. This also replaces names, tags and metadata set locally but not
  // yet sent with Update.
  if (errors::Error err = Reload()) return err;
  auto href = url({"download_info"});
  if (!href) return href.error();
  downloadableURL signed_;
  if (auto got = transport_->get(*href, emptyPayload(), signed_); !got) return got.error();
  // Set only once both requests have succeeded, so after a failure the next call starts again.
  download_ = std::make_shared<restDownloadInfo>(*href, std::move(signed_.URL), info_.Size, transport_);
  return std::shared_ptr<DownloadInfo>(download_);
}

errors::Result<std::shared_ptr<Project>> restFile::GetProject() {
  auto id = ownerNamePath(info_.ProjectID);
  if (!id) return id.error();
  projectInfo info;
  if (auto got = transport_->get(transport_->buildRelativeURL({"projects", *id}), emptyPayload(), info); !got) {
    return got.error();
  }
  return std::shared_ptr<Project>(std::make_shared<restProject>(std::move(info), transport_));
}

// Merges the top level only: {"a":1,"b":{"x":1}} patched with {"b":{"y":2}} gives
// {"a":1,"b":{"y":2}}, as b is replaced whole.
File& restFile::PatchMetadata(const RawJSON& pairs) {
  // Each value kept as its own text, so that the keys not given go back as they came.
  std::map<std::string, RawJSON, std::less<>> merged;
  const auto take = [&merged](const RawJSON& from) {
    // Absent metadata, or pairs that are not an object, add nothing to the merge; neither does
    // text that fails to parse.
    if (!from.isObject()) return;
    auto doc = JSONDocument::parse(from.text());
    if (!doc) return;
    doc->root().forEachMember([&merged](std::string_view key, JSONValue value) {
      // Each value is taken out as a RawJSON because doc ends with this call, while merged is
      // still needed for the second one.
      if (auto kept = RawJSON::of(value)) merged.insert_or_assign(std::string(key), std::move(*kept));
    });
  };
  // The order decides who wins: pairs come second and overwrite equal keys. The map then writes
  // the keys sorted, not in the order they came.
  take(info_.Metadata);
  take(pairs);
  json::ObjectWriter out;
  for (const auto& [key, value] : merged) out.raw(key, value);
  info_.Metadata = out.finishRaw();
  return *this;
}

ReadResult restFile::Read(std::span<char> buffer) {
  // When GetDownloadInfo succeeds it has set download_, so the handle can be used below. A failure
  // is returned with a count of 0.
  if (!download_) {
    if (auto made = GetDownloadInfo(); !made) return {0, made.error()};
  }
  return download_->read(buffer);
}

ReadResult restFile::ReadAt(std::span<char> buffer, std::int64_t offset) {
  // Nothing locks download_ while the first call sets it, which is why the handle must exist
  // before several threads read.
  if (!download_) {
    if (auto made = GetDownloadInfo(); !made) return {0, made.error()};
  }
  return download_->readAt(buffer, offset);
}

// Replaces the metadata whole, unlike PatchMetadata. If the new value is empty, Update leaves the
// key out.
File& restFile::SetMetadata(RawJSON metadata) {
  info_.Metadata = std::move(metadata);
  return *this;
}

File& restFile::SetName(std::string name) {
  info_.Name = std::move(name);
  return *this;
}

File& restFile::SetTags(std::vector<std::string> tags) {
  info_.Tags = std::move(tags);
  return *this;
}

// Sends the record as it is held, not just what the setters changed: a name that was only read
// goes back too.
errors::Error restFile::Update() {
  auto target = url();
  if (!target) return target.error();
  return patchAt(*target, Payload::text(editFileRequest(info_)));
}

// Folder.

errors::Result<std::shared_ptr<Folder>> restFolder::CreateFolder(const std::string& name) {
  json::ObjectWriter body(json::Markup::Kept);
  body.text("name", name);
  body.text("type", "folder");
  // A folder record without an id sends no parent, leaving just the name and type in the body.
  if (!info_.ID.empty()) body.text("parent", info_.ID);
  fileSystemEntityInfo created;
  if (errors::Error err =
          transport_->post(transport_->buildRelativeURL({"files"}), Payload::text(body.finish()), created)) {
    return err;
  }
  return std::shared_ptr<Folder>(std::make_shared<restFolder>(std::move(created), transport_));
}

errors::Error restFolder::Delete() {
  auto target = url();
  if (!target) return target.error();
  return deleteAt(*target);
}

errors::Result<std::vector<std::shared_ptr<FileSystemEntity>>> restFolder::List() {
  // The field list comes after "list" as its own part, which puts the slash before the question
  // mark.
  auto target = url({"list", kListFields});
  if (!target) return target.error();
  return listEntities(transport_, *target);
}

errors::Error restFolder::Reload() {
  auto target = url();
  if (!target) return target.error();
  return reloadFrom(*target);
}

std::shared_ptr<FileSystemEntity> makeEntity(fileSystemEntityInfo&& info,
                                             const std::shared_ptr<apiServerEndpoint>& transport) {
  if (info.Type == "folder") return std::make_shared<restFolder>(std::move(info), transport);
  return std::make_shared<restFile>(std::move(info), transport);
}

errors::Result<std::vector<std::shared_ptr<FileSystemEntity>>> listEntities(
    const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url) {
  // Every entity takes its own share of the transport, so the objects can outlive the caller's
  // pointer.
  return listAll<fileSystemEntityInfo>(*transport, url, [&transport](fileSystemEntityInfo&& info) {
    return makeEntity(std::move(info), transport);
  });
}

errors::Error eachEntity(const std::shared_ptr<apiServerEndpoint>& transport, const std::string& url,
                         const Listed<FileSystemEntity>& each, FileListFields fields) {
  // One file and one folder object for the whole listing. Each entry is
  // read straight into the file's record, whose texts are reused from entry
  // to entry; a folder's entry trades places with the folder's record.
  restFile listedFile({}, transport);
  restFolder listedFolder({}, transport);
  // The entry is decoded into listedFile's own record, before its type is known.
  listedEntityInto into{listedFile.record(), fields};
  return forEachListedInto(*transport, url, into, [&](listedEntityInto& listed) {
    fileSystemEntityInfo& info = listed.info;
    if (info.Type == "folder") {
      // Say folder A, file B and folder C come in turn. A is swapped into listedFolder, B is read
      // into the record left behind, and C is swapped against A, whose texts then serve the next
      // entry.
      listedFolder.swapRecord(info);
      each(listedFolder);
    } else {
      // The callback may have opened the previous file through this same object. Without the
      // reset, a read of this entry would return the previous file's content.
      listedFile.forgetDownload();
      each(listedFile);
    }
  });
}

errors::Result<std::shared_ptr<File>> getFileByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                  const std::string& id) {
  auto target = fileURL(*transport, id);
  if (!target) return target.error();
  fileSystemEntityInfo info;
  if (auto got = transport->get(*target, emptyPayload(), info); !got) return got.error();
  // The answer's type is not looked at: the caller's choice of function decides that the object is
  // a file, as getFolderByID does for a folder.
  return std::shared_ptr<File>(std::make_shared<restFile>(std::move(info), transport));
}

errors::Result<std::shared_ptr<Folder>> getFolderByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                      const std::string& id) {
  auto target = fileURL(*transport, id);
  if (!target) return target.error();
  fileSystemEntityInfo info;
  if (auto got = transport->get(*target, emptyPayload(), info); !got) return got.error();
  return std::shared_ptr<Folder>(std::make_shared<restFolder>(std::move(info), transport));
}

}  // namespace zv::tarnvale
