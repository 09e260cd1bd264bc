#include "tarnvale/automation_member.h"

#include <nlohmann/json.hpp>

namespace zv::tarnvale {

namespace {

// A member made locally has no address: nothing may be sent for it.
errors::Error needsHref(const std::string& href) {
  if (href.empty()) return errors::New("automation member has no href");
  return nullptr;
}

}  // namespace

void decodeRecord(ObjectReader& in, automationMemberInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("type", r.Type);
  in.read("username", r.Username);
  in.read("name", r.Name);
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

errors::Error restAutomationMember::Update() {
  if (errors::Error err = needsHref(info_.Href)) return err;
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["permissions"] = permissionsBody(info_.Permissions);
  nlohmann::json scratch;
  return transport_->patch(info_.Href, body, scratch);
}

nlohmann::ordered_json addAutomationMemberRequest(const AutomationMember& member) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  if (!member.GetID().empty()) body["id"] = member.GetID();
  if (!member.GetType().empty()) body["type"] = member.GetType();
  body["permissions"] = permissionsBody(member.GetPermissions());
  return body;
}

}  // namespace zv::tarnvale
