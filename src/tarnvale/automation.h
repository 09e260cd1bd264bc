// An automation: a program kept on the platform, with a billing group, a
// memory limit and secret settings, whose code lives in versioned packages
// and whose access is granted to members. Setters change the local record
// only; members, packages and uploads it makes share its transport.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "lib/utctime/utctime.h"
#include "tarnvale/automation_member.h"
#include "tarnvale/automation_package.h"
#include "tarnvale/automation_upload.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct automationInfo {
  std::string Href;
  std::string ID;
  std::string Name;
  std::string Description;
  std::string Owner;
  std::string CreatedBy;
  std::string CreatedOn;  // as sent; GetCreatedOn parses it
  std::string ModifiedBy;
  std::string ModifiedOn;  // as sent; GetModifiedOn parses it
  std::string BillingGroup;
  bool Archived = false;
  std::optional<std::int64_t> MemoryLimit;
  bool ProjectBased = false;
};

void decodeRecord(CaseBlindObjectReader& in, automationInfo& r);

class Automation {
 public:
  virtual ~Automation() = default;

  // POST automation/automations/{id}/members with the member's id, type and permissions.
  virtual errors::Result<std::shared_ptr<AutomationMember>> AddMember(const AutomationMember& member) = 0;
  // POST automation/automations/{id}/packages; python travels when not empty.
  virtual errors::Result<std::shared_ptr<AutomationPackage>> AddPackage(
      const std::string& version, const std::string& location, const RawJSON& schema,
      const std::optional<std::int64_t>& memoryLimit, const std::string& python) = 0;
  virtual bool GetArchived() const = 0;
  virtual const std::string& GetBillingGroup() const = 0;
  virtual const std::string& GetCreatedBy() const = 0;
  // "2021-07-20T10:00:00Z", a fraction allowed; anything else gives the zero time.
  virtual utctime::Time GetCreatedOn() const = 0;
  virtual const std::string& GetDescription() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  // GET automation/automations/{id}/members/{memberID}.
  virtual errors::Result<std::shared_ptr<AutomationMember>> GetMemberById(const std::string& memberID) = 0;
  // The same, accepted only when the record's username is the name given.
  virtual errors::Result<std::shared_ptr<AutomationMember>> GetMemberByUsername(const std::string& username) = 0;
  // GET automation/automations/{id}/members and every next page, each member
  // handed over as its page is decoded.
  virtual errors::Error GetMembers(const Listed<AutomationMember>& each) = 0;
  virtual std::optional<std::int64_t> GetMemoryLimit() const = 0;
  virtual const std::string& GetModifiedBy() const = 0;
  // "2021-07-20T10:00:00" without a zone, read as UTC; a text with a zone gives the zero time.
  virtual utctime::Time GetModifiedOn() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const std::string& GetOwner() const = 0;
  // GET automation/automations/{id}/packages?include_archived=true|false and every next page.
  virtual errors::Result<std::vector<std::shared_ptr<AutomationPackage>>> GetPackages(bool includeArchived) = 0;
  // The same, handing each package over as its page is decoded.
  virtual errors::Error GetPackages(bool includeArchived, const Listed<AutomationPackage>& each) = 0;
  virtual bool GetProjectBased() const = 0;
  // POST automation/upload for this automation.
  virtual errors::Result<std::shared_ptr<AutomationUpload>> InitializePackageUpload(const std::string& name,
                                                                                     std::int64_t size,
                                                                                     std::int64_t partSize,
                                                                                     const std::string& md5) = 0;
  // An empty member on this automation's transport; no request.
  virtual std::shared_ptr<AutomationMember> InstantiateMember() = 0;
  // GET automation/automations/{id}; the record is replaced on success.
  virtual errors::Error Reload() = 0;
  // DELETE automation/automations/{id}/members/{the member's id}.
  virtual errors::Error RemoveMember(const AutomationMember& member) = 0;
  virtual errors::Error RemoveMemberWithUsername(const std::string& username) = 0;
  virtual errors::Error Save() = 0;
  virtual Automation& SetDescription(std::string description) = 0;
  virtual Automation& SetName(std::string name) = 0;
  // PATCH automation/automations/{id} with {"name"}; the automation is not refreshed.
  virtual errors::Error Update() = 0;
};

class restAutomation final : public Automation, public Resource<automationInfo> {
 public:
  restAutomation(automationInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  errors::Result<std::shared_ptr<AutomationMember>> AddMember(const AutomationMember& member) override;
  errors::Result<std::shared_ptr<AutomationPackage>> AddPackage(const std::string& version,
                                                                const std::string& location,
                                                                const RawJSON& schema,
                                                                const std::optional<std::int64_t>& memoryLimit,
                                                                const std::string& python) override;
  bool GetArchived() const override { return info_.Archived; }
  const std::string& GetBillingGroup() const override { return info_.BillingGroup; }
  const std::string& GetCreatedBy() const override { return info_.CreatedBy; }
  utctime::Time GetCreatedOn() const override { return utctime::parse(info_.CreatedOn); }
  const std::string& GetDescription() const override { return info_.Description; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  errors::Result<std::shared_ptr<AutomationMember>> GetMemberById(const std::string& memberID) override;
  errors::Result<std::shared_ptr<AutomationMember>> GetMemberByUsername(const std::string& username) override;
  errors::Error GetMembers(const Listed<AutomationMember>& each) override;
  std::optional<std::int64_t> GetMemoryLimit() const override { return info_.MemoryLimit; }
  const std::string& GetModifiedBy() const override { return info_.ModifiedBy; }
  utctime::Time GetModifiedOn() const override { return utctime::parseWithoutZone(info_.ModifiedOn); }
  const std::string& GetName() const override { return info_.Name; }
  const std::string& GetOwner() const override { return info_.Owner; }
  errors::Result<std::vector<std::shared_ptr<AutomationPackage>>> GetPackages(bool includeArchived) override;
  errors::Error GetPackages(bool includeArchived, const Listed<AutomationPackage>& each) override;
  bool GetProjectBased() const override { return info_.ProjectBased; }
  errors::Result<std::shared_ptr<AutomationUpload>> InitializePackageUpload(const std::string& name,
                                                                             std::int64_t size, std::int64_t partSize,
                                                                             const std::string& md5) override;
  std::shared_ptr<AutomationMember> InstantiateMember() override;
  errors::Error Reload() override;
  errors::Error RemoveMember(const AutomationMember& member) override;
  errors::Error RemoveMemberWithUsername(const std::string& username) override;
  errors::Error Save() override { return Update(); }
  Automation& SetDescription(std::string description) override;
  Automation& SetName(std::string name) override;
  errors::Error Update() override;

 private:
  // automation/automations/{id} and the further parts, as a URL.
  errors::Result<std::string> urlOf(std::vector<std::string> parts) const;
  // automation/automations/{id}/packages with include_archived.
  errors::Result<std::string> packagesURL(bool includeArchived) const;
  std::shared_ptr<AutomationMember> madeMember(automationMemberInfo&& info) const;
  std::shared_ptr<AutomationPackage> madePackage(automationPackageInfo&& info) const;
};

// The automation in the record keys, the values as the platform sent them
// (keys it did not send with empty values), as a run record embeds it.
RawJSON automationRecordJSON(const Automation& a);

// The values of a created or updated automation.
struct AutomationChanges {
  std::string name;
  std::string description;
  std::string billingGroup;
  // An object, or absent for none.
  RawJSON secretSettings;
  std::optional<std::int64_t> memoryLimit;
  bool projectBased = false;
};

// The bodies of a created and an updated automation.
std::string createAutomationRequest(const AutomationChanges& changes);
std::string updateAutomationRequest(const AutomationChanges& changes);

}  // namespace zv::tarnvale
