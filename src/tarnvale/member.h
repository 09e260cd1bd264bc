// A member of a project: a user and the permissions the user holds there.
// The server chooses a membership's address (href), and every request of a
// member goes to that address as it came.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

// Permission name to grant. A member without a map holds a null pointer;
// the map is shared, so changing it changes the member.
using PermissionMap = std::map<std::string, bool>;
using SharedPermissions = std::shared_ptr<PermissionMap>;

struct memberInfo {
  std::string Href;
  std::string Username;
  std::string Email;
  SharedPermissions Permissions;
};

void decodeRecord(CaseBlindObjectReader& in, memberInfo& r);

class Member {
 public:
  virtual ~Member() = default;

  // DELETE {href}.
  virtual errors::Error Delete() = 0;
  virtual const std::string& GetEmail() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual SharedPermissions GetPermissions() const = 0;
  virtual const std::string& GetUsername() const = 0;
  // GET {href}; the record is replaced on success.
  virtual errors::Error Reload() = 0;
  virtual errors::Error Save() = 0;
  // Local record only; the map itself is kept, not a copy.
  virtual Member& SetPermissions(SharedPermissions permissions) = 0;
  virtual Member& SetUsername(std::string username) = 0;
  // PUT {href}/permissions with the permission map as the whole body.
  virtual errors::Error Update() = 0;
};

class restMember final : public Member, public Resource<memberInfo> {
 public:
  restMember(memberInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  errors::Error Delete() override { return deleteAt(info_.Href); }
  const std::string& GetEmail() const override { return info_.Email; }
  const std::string& GetHref() const override { return info_.Href; }
  SharedPermissions GetPermissions() const override { return info_.Permissions; }
  const std::string& GetUsername() const override { return info_.Username; }
  errors::Error Reload() override { return reloadFrom(info_.Href); }
  errors::Error Save() override { return Update(); }
  Member& SetPermissions(SharedPermissions permissions) override;
  Member& SetUsername(std::string username) override;
  errors::Error Update() override;
};

// The body of a permission update: one key per name, in name order; null
// for a member without a map.
std::string permissionsBody(const SharedPermissions& permissions);

}  // namespace zv::tarnvale
