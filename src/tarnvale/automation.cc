/*
 * Turns automation records and change requests to and from JSON, and carries out an automation's
 * calls on its members and packages. Most calls follow one path: urlOf builds an address below the
 * automation's own, a request goes out over transport_, and the answer is decoded into a record.
 * Members and packages made from such records share that transport, so they can make further
 * calls. A failure to build the address returns before a request is sent.
 */
#include "tarnvale/automation.h"

#include "tarnvale/urls.h"

namespace zv::tarnvale {

void decodeRecord(CaseBlindObjectReader& in, automationInfo& r) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  in.read("name", r.Name);
  in.read("description", r.Description);
  in.read("owner", r.Owner);
  in.read("created_by", r.CreatedBy);
  in.read("created_on", r.CreatedOn);
  in.read("modified_by", r.ModifiedBy);
  in.read("modified_on", r.ModifiedOn);
  in.read("billing_group", r.BillingGroup);
  in.read("archived", r.Archived);
  readMemoryLimit(in, r.MemoryLimit);
  in.read("project_based", r.ProjectBased);
}

namespace {

// Settings that are not an object, or are empty, are left out of the request bodies below.
bool hasSettings(const RawJSON& settings) { return settings.isObject() && !settings.isEmpty(); }

}  // namespace

// The name is written even when empty, while the other texts are left out when empty.
// project_based appears only when true, so a false value leaves the choice to the platform.
std::string createAutomationRequest(const AutomationChanges& c) {
  json::ObjectWriter body(json::Markup::Kept);
  body.text("name", c.name);
  if (!c.description.empty()) body.text("description", c.description);
  if (!c.billingGroup.empty()) body.text("billing_group", c.billingGroup);
  if (hasSettings(c.secretSettings)) body.raw("secret_settings", c.secretSettings);
  writeMemoryLimit(body, "memory_limit", c.memoryLimit);
  if (c.projectBased) body.boolean("project_based", true);
  return body.finish();
}

// An empty text means "no change" here and is left out, so this request cannot clear a name,
// description or billing group. project_based is written in both states, unlike in the create
// request, so the caller must fill it with the value wanted even when changing something else.
std::string updateAutomationRequest(const AutomationChanges& c) {
  json::ObjectWriter body(json::Markup::Kept);
  if (!c.name.empty()) body.text("name", c.name);
  if (!c.description.empty()) body.text("description", c.description);
  if (!c.billingGroup.empty()) body.text("billing_group", c.billingGroup);
  if (hasSettings(c.secretSettings)) body.raw("secret_settings", c.secretSettings);
  writeMemoryLimit(body, "memory_limit", c.memoryLimit);
  body.boolean("project_based", c.projectBased);
  return body.finish();
}

// Only the automation's id goes through pathSegment here. The further parts are appended as given,
// so a caller passing outside text, such as a member id, must put it through pathSegment first.
// With no parts the result is the automation's own address.
errors::Result<std::string> restAutomation::urlOf(std::vector<std::string> parts) const {
  auto id = pathSegment(info_.ID);
  if (!id) return id.error();
  std::vector<std::string> path{"automation", "automations", *id};
  path.insert(path.end(), parts.begin(), parts.end());
  return transport_->buildRelativeURL(path);
}

// The returned member is built from the platform's answer, not from m, and is a new object; m is
// only read.
errors::Result<std::shared_ptr<AutomationMember>> restAutomation::AddMember(const AutomationMember& m) {
  auto url = urlOf({"members"});
  if (!url) return url.error();
  automationMemberInfo answer;
  if (errors::Error err = transport_->post(*url, Payload::text(addAutomationMemberRequest(m)), answer)) return err;
  return std::shared_ptr<AutomationMember>(std::make_shared<restAutomationMember>(std::move(answer), transport_));
}

errors::Result<std::shared_ptr<AutomationPackage>> restAutomation::AddPackage(
    const std::string& version, const std::string& location, const RawJSON& schema,
    const std::optional<std::int64_t>& memoryLimit, const std::string& python) {
  // A package is created by one POST that names where its code is (location); this method does not
  // upload anything itself.
  auto url = urlOf({"packages"});
  if (!url) return url.error();
  json::ObjectWriter body(json::Markup::Kept);
  body.text("version", version);
  body.text("location", location);
  // The schema goes as the package holds it, its numbers as written.
  body.raw("schema", schema);
  writeMemoryLimit(body, "memory_limit", memoryLimit);
  // Left out when empty, so that no blank version is sent.
  if (!python.empty()) body.text("python", python);
  automationPackageInfo answer;
  if (errors::Error err = transport_->post(*url, Payload::text(body.finish()), answer)) return err;
  return std::shared_ptr<AutomationPackage>(std::make_shared<restAutomationPackage>(std::move(answer), transport_));
}

errors::Result<std::shared_ptr<AutomationMember>> restAutomation::GetMemberById(const std::string& memberID) {
  // The id becomes one path segment before it joins the address; a refused id ends the call
  // without a request.
  auto segment = pathSegment(memberID);
  if (!segment) return segment.error();
  auto url = urlOf({"members", *segment});
  if (!url) return url.error();
  automationMemberInfo answer;
  // get answers with the link to a next page. A single record needs none, so next is looked at
  // only for its error.
  auto next = transport_->get(*url, emptyPayload(), answer);
  if (!next) return next.error();
  return std::shared_ptr<AutomationMember>(std::make_shared<restAutomationMember>(std::move(answer), transport_));
}

errors::Result<std::shared_ptr<AutomationMember>> restAutomation::GetMemberByUsername(const std::string& username) {
  // The same address serves ids and usernames, so the name is simply passed as the id.
  auto member = GetMemberById(username);
  if (!member) return member.error();
  // The answer may be a member found by something other than the username, so the name is compared
  // exactly, case included; a difference counts as not found.
  if ((*member)->GetUsername() != username) {
    return errors::New("could not find automation member with username: " + username);
  }
  return member;
}

// Shared by the member listing as its way from record to object; the record is moved, so the
// caller's info is used up.
std::shared_ptr<AutomationMember> restAutomation::madeMember(automationMemberInfo&& info) const {
  return std::make_shared<restAutomationMember>(std::move(info), transport_);
}

std::shared_ptr<AutomationPackage> restAutomation::madePackage(automationPackageInfo&& info) const {
  return std::make_shared<restAutomationPackage>(std::move(info), transport_);
}

// Builds its own address instead of using urlOf because the listing needs a query. The filter is
// always spelled out as "true" or "false", so the result does not rest on the platform's default.
errors::Result<std::string> restAutomation::packagesURL(bool includeArchived) const {
  auto id = pathSegment(info_.ID);
  if (!id) return id.error();
  return transport_->buildRelativeURLWithParams({{"include_archived", includeArchived ? "true" : "false"}},
                                                {"automation", "automations", *id, "packages"});
}

// Hands members to the caller one at a time instead of returning a list; madeMember gives each one
// this automation's transport.
errors::Error restAutomation::GetMembers(const Listed<AutomationMember>& each) {
  auto url = urlOf({"members"});
  if (!url) return url.error();
  return eachListed<automationMemberInfo>(*transport_, *url, each,
                                          [this](automationMemberInfo&& info) { return madeMember(std::move(info)); });
}

// Returns the packages together in a vector. The overload below takes the same address but hands
// them to a callback, which spares the caller from holding a long listing.
errors::Result<std::vector<std::shared_ptr<AutomationPackage>>> restAutomation::GetPackages(bool includeArchived) {
  auto url = packagesURL(includeArchived);
  if (!url) return url.error();
  return listAll<automationPackageInfo>(*transport_, *url,
                                        [this](automationPackageInfo&& info) { return madePackage(std::move(info)); });
}

errors::Error restAutomation::GetPackages(bool includeArchived, const Listed<AutomationPackage>& each) {
  auto url = packagesURL(includeArchived);
  if (!url) return url.error();
  return eachListed<automationPackageInfo>(
      *transport_, *url, each, [this](automationPackageInfo&& info) { return madePackage(std::move(info)); });
}

errors::Result<std::shared_ptr<AutomationUpload>> restAutomation::InitializePackageUpload(const std::string& name,
                                                                                          std::int64_t size,
                                                                                          std::int64_t partSize,
                                                                                          const std::string& md5) {
  return initializeAutomationUpload(transport_, info_.ID, name, size, partSize, md5);
}

// Sends no request: the member starts from a blank record and has only the transport to work with.
std::shared_ptr<AutomationMember> restAutomation::InstantiateMember() {
  return std::make_shared<restAutomationMember>(automationMemberInfo{}, transport_);
}

errors::Error restAutomation::Reload() {
  auto url = urlOf({});
  if (!url) return url.error();
  return reloadFrom(*url);
}

// The member's id goes where a username would, since both stand in the same place of the address.
errors::Error restAutomation::RemoveMember(const AutomationMember& member) {
  return RemoveMemberWithUsername(member.GetID());
}

errors::Error restAutomation::RemoveMemberWithUsername(const std::string& username) {
  auto segment = pathSegment(username);
  // An empty or otherwise refused name must stop here, before a delete is sent to an address built
  // from it.
  if (!segment) return segment.error();
  auto url = urlOf({"members", *segment});
  if (!url) return url.error();
  return deleteAt(*url);
}

Automation& restAutomation::SetDescription(std::string description) {
  info_.Description = std::move(description);
  return *this;
}

// Changes only the record held here; the platform learns of the new name when Update sends it.
// Returning the object lets setters be chained.
Automation& restAutomation::SetName(std::string name) {
  info_.Name = std::move(name);
  return *this;
}

errors::Error restAutomation::Update() {
  auto url = urlOf({});
  if (!url) return url.error();
  json::ObjectWriter body(json::Markup::Kept);
  body.text("name", info_.Name);
  return patchAt(*url, Payload::text(body.finish()));
}

// Writes the record in a fixed order of keys. href and description are dropped when empty, whereas
// the other texts are written even when blank, so a reader can count on those keys.
RawJSON automationRecordJSON(const Automation& a) {
  automationInfo info;
  // The full record is reachable only through restAutomation. Another implementation of Automation
  // leaves info at its defaults, and the output then has blank texts rather than an error.
  if (const auto* own = dynamic_cast<const restAutomation*>(&a)) info = own->info();
  json::ObjectWriter j;
  if (!info.Href.empty()) j.text("href", info.Href);
  j.text("id", info.ID).text("name", info.Name);
  if (!info.Description.empty()) j.text("description", info.Description);
  j.text("owner", info.Owner).text("created_by", info.CreatedBy).text("created_on", info.CreatedOn);
  j.text("modified_by", info.ModifiedBy).text("modified_on", info.ModifiedOn);
  j.text("billing_group", info.BillingGroup).boolean("archived", info.Archived);
  writeMemoryLimit(j, "memory_limit", info.MemoryLimit);
  j.boolean("project_based", info.ProjectBased);
  return j.finishRaw();
}

}  // namespace zv::tarnvale
