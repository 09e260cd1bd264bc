/*
 * Carries out a project's operations as REST requests and keeps a local record of the project
 * between them. Decoding fills the record, setters edit it, Update sends part of it and Reload
 * fetches it anew. Paths under projects/ are built by url from the record's id, while file
 * listings go through filesURL, which puts the id or a folder into the query. Members are returned
 * as objects of their own that share the project's transport.
 */
#include "tarnvale/project.h"

#include "lib/http/http.h"
#include "lib/json/writer.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

namespace {

// Each value is the position of its key in the name array below, so both lists must keep the same
// order. kProjectKeys comes last because it is the count, 9, that sizes the array; a key added
// here without a name there would leave an empty name at the end.
enum ProjectKey : std::size_t {
  kHref, kID, kName, kDescription, kType, kTags, kBillingGroup, kSettings, kRootFolder, kProjectKeys
};
// A listing reads thousands of these, most without the keys that a single
// project carries: one pass over each project's keys, not a search per key.
constexpr RecordKeys<kProjectKeys> kProjectRecordKeys(std::array<std::string_view, kProjectKeys>{
    "href", "id", "name", "description", "type", "tags", "billing_group", "settings", "root_folder"});

// The lock travels only as true: an update can lock a project, never unlock it.
std::string editProjectRequest(const projectInfo& info) {
  json::ObjectWriter body(json::Markup::Kept);
  // Empty texts are left out, so setting a name, description or billing group to "" sends nothing
  // for it and does not clear it on the server.
  if (!info.Name.empty()) body.text("name", info.Name);
  if (!info.Description.empty()) body.text("description", info.Description);
  if (!info.FundingSource.empty()) body.text("billing_group", info.FundingSource);
  // Settings that are present but not locked still write an empty "settings" object; absent
  // settings write no key.
  if (info.Settings) {
    auto settings = body.object("settings");
    if (info.Settings->Locked) settings.boolean("locked", true);
    settings.close();
  }
  return body.finish();
}

}  // namespace

void decodeRecord(CaseBlindObjectReader& in, projectSettings& r) { in.read("locked", r.Locked); }

void decodeRecord(CaseBlindObjectReader& in, projectInfo& r) {
  RecordMembers members(in, kProjectRecordKeys);
  members.read(kHref, r.Href);
  members.read(kID, r.ID);
  members.read(kName, r.Name);
  members.read(kDescription, r.Description);
  members.read(kType, r.Type);
  members.read(kTags, r.Tags);
  members.read(kBillingGroup, r.FundingSource);
  // A missing or null settings key leaves r.Settings as it is. Otherwise decoding starts from the
  // settings already held, and only a JSON object is stored, so a value of another kind cannot
  // make absent settings look present.
  if (const auto& value = members.find(kSettings); value && !value->isNull()) {
    projectSettings settings = r.Settings.value_or(projectSettings{});
    decodeValue(*value, settings, in.decoder(), "settings");
    if (value->isObject()) r.Settings = settings;
  }
  members.read(kRootFolder, r.RootFolderID);
}

// Must cover each field of projectInfo. A listing reads one project after another into the same
// record, so a field forgotten here could carry over from one project to the next.
void clearRecord(projectInfo& r) {
  for (std::string* text : {&r.Href, &r.ID, &r.Name, &r.Description, &r.Type, &r.FundingSource, &r.RootFolderID}) {
    text->clear();
  }
  r.Tags.clear();
  r.Settings.reset();
}

// The entries of below are appended as given, so a caller with free text must pass it through
// pathSegment first. For the id "lab/demo" and {"members"} the path is projects/lab/demo/members.
errors::Result<std::string> restProject::url(const std::vector<std::string>& below) const {
  auto id = ownerNamePath(info_.ID);
  if (!id) return id.error();
  std::vector<std::string> parts{"projects", *id};
  parts.insert(parts.end(), below.begin(), below.end());
  return transport_->buildRelativeURL(parts);
}

// Only the username and permissions of m are sent. The returned member is built from the server's
// answer, and m itself stays unchanged.
errors::Result<std::shared_ptr<Member>> restProject::AddMember(const Member& m) {
  auto target = url({"members"});
  if (!target) return target.error();
  json::ObjectWriter body(json::Markup::Kept);
  body.text("username", m.GetUsername());
  body.json("permissions", permissionsBody(m.GetPermissions()));
  memberInfo added;
  if (errors::Error err = transport_->post(*target, Payload::text(body.finish()), added)) return err;
  return std::shared_ptr<Member>(std::make_shared<restMember>(std::move(added), transport_));
}

errors::Error restProject::Delete() {
  auto target = url();
  if (!target) return target.error();
  return deleteAt(*target);
}

// Either project or parent is sent, not both: a folder id is enough by itself, and an empty one
// means the project's top level. GetFilesInFolder("") therefore asks for the same listing as
// GetFiles.
std::string restProject::filesURL(const std::string& folderID, const QueryValues& filters) const {
  // The ids and the filters travel as query values, each encoded as one.
  std::string query = folderID.empty() ? "project=" + http::queryEscape(info_.ID) : "parent=" + http::queryEscape(folderID);
  if (std::string rest = encodeQuery(filters); !rest.empty()) query += "&" + rest;
  return transport_->buildRelativeURL({"files"}) + "?" + query;
}

errors::Result<std::vector<std::shared_ptr<FileSystemEntity>>> restProject::GetFilesInFolder(
    const std::string& folderID) {
  return listEntities(transport_, filesURL(folderID, {}));
}

// The folder id is taken from the local record. If the answer that filled the record had no
// root_folder, Reload has to run first.
errors::Result<std::shared_ptr<Folder>> restProject::GetRootFolder() {
  return getFolderByID(transport_, info_.RootFolderID);
}

errors::Result<std::vector<std::shared_ptr<Member>>> restProject::GetMembers() {
  auto target = url({"members"});
  if (!target) return target.error();
  // A later page that fails fails the whole listing, never a partial list.
  return listAll<memberInfo>(*transport_, *target, [this](memberInfo&& info) -> std::shared_ptr<Member> {
    return std::make_shared<restMember>(std::move(info), transport_);
  });
}

// Fetches the complete member list on each call and compares usernames with letter case. No match
// is an error, not a null member, so a successful result can be used directly.
errors::Result<std::shared_ptr<Member>> restProject::GetMemberByID(const std::string& username) {
  auto members = GetMembers();
  if (!members) return members.error();
  for (auto& m : *members) {
    if (m->GetUsername() == username) return m;
  }
  return errors::New("Could not find project member by ID: " + username);
}

std::shared_ptr<Member> restProject::InstantiateMember() {
  return std::make_shared<restMember>(memberInfo{}, transport_);
}

// Edits that Update has not sent yet are lost when this succeeds, as are local tags and type.
errors::Error restProject::Reload() {
  auto target = url();
  if (!target) return target.error();
  return reloadFrom(*target);
}

errors::Error restProject::RemoveMember(const Member& m) { return RemoveMemberWithUsername(m.GetUsername()); }

errors::Error restProject::RemoveMemberWithUsername(const std::string& username) {
  // Escaped here because url appends the name as given; a "/" in it would otherwise split the
  // path.
  auto name = pathSegment(username);
  if (!name) return name.error();
  auto target = url({"members", *name});
  if (!target) return target.error();
  return deleteAt(*target);
}

// SetLocked(false) clears the flag locally, but the next Update then sends only an empty settings
// object, so a locked project stays locked on the server.
Project& restProject::SetLocked(bool locked) {
  if (!info_.Settings) info_.Settings.emplace();
  info_.Settings->Locked = locked;
  return *this;
}

Project& restProject::SetTags(std::vector<std::string> tags) {
  info_.Tags = std::move(tags);
  return *this;
}

// Sends each non-empty field that editProjectRequest covers, not just those changed since the last
// read. Values held from an older read go out too and can replace newer ones on the server; a
// Reload before editing avoids most of that.
errors::Error restProject::Update() {
  auto target = url();
  if (!target) return target.error();
  return patchAt(*target, Payload::text(editProjectRequest(info_)));
}

}  // namespace zv::tarnvale
