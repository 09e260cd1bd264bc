/*
 * Reads membership records, edits them locally and sends the changes to the platform. A decoded
 * record fills the info struct; the setters touch that struct alone, and nothing is sent until
 * Update is called. Delete, Reload and Update address the membership by its href, so each checks
 * for one before making a request. The body for adding a member is built from the public getters,
 * so it takes any implementation of AutomationMember.
 */
#include "tarnvale/automation_member.h"

#include "lib/json/writer.h"
#include "tarnvale/rawjson.h"

namespace zv::tarnvale {

namespace {

// A member made locally has no address: nothing may be sent for it.
errors::Error needsHref(const std::string& href) {
  if (href.empty()) return errors::New("automation member has no href");
  return nullptr;
}

}  // namespace

void decodeRecord(CaseBlindObjectReader& in, automationMemberInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("type", r.Type);
  in.read("username", r.Username);
  in.read("name", r.Name);
  // A new map is built rather than the old one filled, because GetPermissions shares its pointer
  // with callers. It is stored for an object only; a missing key, null or a value of another kind
  // leaves r.Permissions as it was.
  if (auto value = in.find("permissions"); value && !value->isNull()) {
    auto map = std::make_shared<PermissionMap>();
    decodeValue(*value, *map, in.decoder(), "permissions");
    if (value->isObject()) r.Permissions = std::move(map);
  }
}

errors::Error restAutomationMember::Delete() {
  if (errors::Error err = needsHref(info_.Href)) return err;
  return deleteAt(info_.Href);
}

errors::Error restAutomationMember::Reload() {
  if (errors::Error err = needsHref(info_.Href)) return err;
  return reloadFrom(info_.Href);
}

AutomationMember& restAutomationMember::SetID(std::string id) {
  info_.ID = std::move(id);
  return *this;
}

AutomationMember& restAutomationMember::SetPermissions(SharedPermissions permissions) {
  info_.Permissions = std::move(permissions);
  return *this;
}

AutomationMember& restAutomationMember::SetType(std::string type) {
  info_.Type = std::move(type);
  return *this;
}

AutomationMember& restAutomationMember::SetUsername(std::string username) {
  info_.Username = std::move(username);
  return *this;
}

// Only the permissions travel: an id, type or username set locally is not part of this body.
errors::Error restAutomationMember::Update() {
  if (errors::Error err = needsHref(info_.Href)) return err;
  json::ObjectWriter body(json::Markup::Kept);
  body.json("permissions", permissionsBody(info_.Permissions));
  // Any answer will do: it is not read.
  RawJSON scratch;
  return transport_->patch(info_.Href, Payload::text(body.finish()), scratch);
}

std::string addAutomationMemberRequest(const AutomationMember& member) {
  json::ObjectWriter body(json::Markup::Kept);
  if (!member.GetID().empty()) body.text("id", member.GetID());
  if (!member.GetType().empty()) body.text("type", member.GetType());
  body.json("permissions", permissionsBody(member.GetPermissions()));
  return body.finish();
}

}  // namespace zv::tarnvale
