/*
 * Decodes project members and sends their permission changes. The setters alter only the local
 * record until Update sends the permission map; a changed username is not part of that request.
 */
#include "tarnvale/member.h"

#include "lib/json/writer.h"

namespace zv::tarnvale {

void decodeRecord(CaseBlindObjectReader& in, memberInfo& r) {
  in.read("href", r.Href);
  in.read("username", r.Username);
  in.read("email", r.Email);
  if (auto value = in.find("permissions"); value && !value->isNull()) {
    // A fresh map per decode, so holders of an earlier pointer do not see the new permissions.
    auto map = std::make_shared<PermissionMap>();
    decodeValue(*value, *map, in.decoder(), "permissions");
    if (value->isObject()) r.Permissions = std::move(map);
  }
}

std::string permissionsBody(const SharedPermissions& permissions) {
  if (!permissions) return "null";
  json::ObjectWriter body(json::Markup::Kept);
  for (const auto& [name, granted] : *permissions) body.boolean(name, granted);
  return body.finish();
}

Member& restMember::SetPermissions(SharedPermissions permissions) {
  info_.Permissions = std::move(permissions);
  return *this;
}

Member& restMember::SetUsername(std::string username) {
  info_.Username = std::move(username);
  return *this;
}

errors::Error restMember::Update() {
  // Takes the decoded answer, so the record's shared map is not overwritten by it.
  PermissionMap scratch;
  return transport_->put(info_.Href + "/permissions", Payload::text(permissionsBody(info_.Permissions)), scratch);
}

}  // namespace zv::tarnvale
