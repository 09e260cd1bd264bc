#include "tarnvale/member.h"

#include <nlohmann/json.hpp>

namespace zv::tarnvale {

void decodeRecord(ObjectReader& in, memberInfo& r) {
  in.read("href", r.Href);
  in.read("username", r.Username);
  in.read("email", r.Email);
  if (auto value = in.find("permissions"); value && !value->isNull()) {
    auto map = std::make_shared<PermissionMap>();
    decodeValue(*value, *map, in.decoder(), "permissions");
    if (value->isObject()) r.Permissions = std::move(map);
  }
}

nlohmann::ordered_json permissionsBody(const SharedPermissions& permissions) {
  if (!permissions) return nullptr;
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  for (const auto& [name, granted] : *permissions) body[name] = granted;
  return body;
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
  PermissionMap scratch;
  return transport_->put(info_.Href + "/permissions", permissionsBody(info_.Permissions), scratch);
}

}  // namespace zv::tarnvale
