// A member of an automation: a user, a team or a division, with the
// permissions it holds there. Its requests go to the membership's own
// address (href) as the platform gave it.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/member.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct automationMemberInfo {
  std::string Href;
  std::string ID;
  std::string Type;
  std::string Username;
  std::string Name;
  // Null when the record has none.
  SharedPermissions Permissions;
};

void decodeRecord(CaseBlindObjectReader& in, automationMemberInfo& r);

class AutomationMember {
 public:
  virtual ~AutomationMember() = default;

  // DELETE {href}.
  virtual errors::Error Delete() = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  virtual const std::string& GetName() const = 0;
  // The record's own map; null when the member has none.
  virtual SharedPermissions GetPermissions() const = 0;
  virtual const std::string& GetType() const = 0;
  virtual const std::string& GetUsername() const = 0;
  // GET {href}; the record is replaced on success.
  virtual errors::Error Reload() = 0;
  virtual errors::Error Save() = 0;
  // Local record only.
  virtual AutomationMember& SetID(std::string id) = 0;
  // Replaces the whole map.
  virtual AutomationMember& SetPermissions(SharedPermissions permissions) = 0;
  virtual AutomationMember& SetType(std::string type) = 0;
  virtual AutomationMember& SetUsername(std::string username) = 0;
  // PATCH {href} with {"permissions": the map}; the member is not refreshed.
  virtual errors::Error Update() = 0;
};

class restAutomationMember final : public AutomationMember, public Resource<automationMemberInfo> {
 public:
  restAutomationMember(automationMemberInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  errors::Error Delete() override;
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  const std::string& GetName() const override { return info_.Name; }
  SharedPermissions GetPermissions() const override { return info_.Permissions; }
  const std::string& GetType() const override { return info_.Type; }
  const std::string& GetUsername() const override { return info_.Username; }
  errors::Error Reload() override;
  errors::Error Save() override { return Update(); }
  AutomationMember& SetID(std::string id) override;
  AutomationMember& SetPermissions(SharedPermissions permissions) override;
  AutomationMember& SetType(std::string type) override;
  AutomationMember& SetUsername(std::string username) override;
  errors::Error Update() override;
};

// The body of an added member: id and type when not empty, the permissions
// always (null when there are none).
std::string addAutomationMemberRequest(const AutomationMember& member);

}  // namespace zv::tarnvale
