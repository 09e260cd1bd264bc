// The current user's automation and package operations.
#include "tarnvale/urls.h"

#include "tarnvale/automation.h"
#include "tarnvale/automation_run.h"
#include "tarnvale/user.h"

namespace zv::tarnvale {

namespace {

// Takes over the decoded record and shares the transport, so an automation can go on making
// requests after the user object is gone. Callers in this file use it for answers, listed items
// and the empty automation alike.
std::shared_ptr<Automation> made(automationInfo&& info, const std::shared_ptr<apiServerEndpoint>& transport) {
  return std::make_shared<restAutomation>(std::move(info), transport);
}

// POST or PATCH of an automation's address, or of one of its actions.
errors::Result<std::shared_ptr<Automation>> automationRequest(const std::shared_ptr<apiServerEndpoint>& transport,
                                                              const std::string& method, const std::string& id,
                                                              const char* action, const Payload& body) {
  std::vector<std::string> path{"automation", "automations"};
  // Only a POST without an action, which is a create, has no id in its path. CreateAutomation
  // passes "" as the id, which pathSegment would refuse, so the check has to be skipped for it. A
  // PATCH of id "a1" gives automation/automations/a1.
  if (method != "POST" || action) {
    auto segment = pathSegment(id);
    if (!segment) return segment.error();
    path.push_back(*segment);
  }
  // The action goes in unescaped, so it must be a plain literal as the callers here pass. With id
  // "a1" and "archive" the path becomes automation/automations/a1/actions/archive.
  if (action) {
    path.push_back("actions");
    path.push_back(action);
  }
  automationInfo answer;
  const std::string url = transport->buildRelativeURL(path);
  // Any method other than "PATCH" is sent as a POST, so a further verb needs its own branch here.
  errors::Error err = method == "PATCH" ? transport->patch(url, body, answer) : transport->post(url, body, answer);
  if (err) return err;
  // The result is built from the platform's answer, not from the values sent; automation objects
  // the caller already holds are not updated.
  return made(std::move(answer), transport);
}

// GET automation/automations with name and include_archived when not empty.
std::string automationsURL(apiServerEndpoint& transport, const std::string& name, const std::string& includeArchived) {
  // Empty values are left out of the query, so name "x" with an empty includeArchived gives
  // automation/automations?name=x. includeArchived is text rather than a bool, so "false" is still
  // sent while "" is not.
  return transport.buildRelativeURLWithParams({{"name", name}, {"include_archived", includeArchived}},
                                              {"automation", "automations"});
}

// Gathers the arguments that create and update have in common, so that both request builders start
// from the same set.
AutomationChanges changes(const std::string& name, const std::string& description, const std::string& billingGroup,
                          const RawJSON& secretSettings, const std::optional<std::int64_t>& memoryLimit,
                          bool projectBased) {
  // The values are matched to the fields by position. The first three are all strings, so swapping
  // two of them would still compile and send them under the wrong keys.
  return {name, description, billingGroup, secretSettings, memoryLimit, projectBased};
}

}  // namespace

errors::Result<std::shared_ptr<Automation>> restUser::CreateAutomation(
    const std::string& name, const std::string& description, const std::string& billingGroup,
    const RawJSON& secretSettings, const std::optional<std::int64_t>& memoryLimit, bool projectBased) {
  // The empty id is never looked at: POST with a null action takes the branch that adds no id
  // segment.
  return automationRequest(
      transport_, "POST", "", nullptr,
      Payload::text(
          createAutomationRequest(changes(name, description, billingGroup, secretSettings, memoryLimit, projectBased))));
}

errors::Result<std::shared_ptr<Automation>> restUser::UpdateAutomation(
    const std::string& id, const std::string& name, const std::string& description, const std::string& billingGroup,
    const RawJSON& secretSettings, const std::optional<std::int64_t>& memoryLimit, bool projectBased) {
  // The id travels in the path; the changes that form the body do not include it.
  return automationRequest(
      transport_, "PATCH", id, nullptr,
      Payload::text(
          updateAutomationRequest(changes(name, description, billingGroup, secretSettings, memoryLimit, projectBased))));
}

errors::Result<std::vector<std::shared_ptr<Automation>>> restUser::GetAutomations(const std::string& name,
                                                                                  const std::string& includeArchived) {
  // Collects the automations into one vector, where the overload below hands them over one at a
  // time. The lambda gives each automation a share in this user's transport.
  return listAll<automationInfo>(*transport_, automationsURL(*transport_, name, includeArchived),
                                 [this](automationInfo&& info) { return made(std::move(info), transport_); });
}

errors::Error restUser::GetAutomations(const std::string& name, const std::string& includeArchived,
                                       const Listed<Automation>& each) {
  // The same URL and the same conversion as the vector overload, so both list the same automations
  // for the same filters.
  return eachListed<automationInfo>(*transport_, automationsURL(*transport_, name, includeArchived), each,
                                    [this](automationInfo&& info) { return made(std::move(info), transport_); });
}

errors::Result<std::shared_ptr<Automation>> restUser::GetAutomationByID(const std::string& id) {
  // The id is escaped as a single segment, so a "/" inside it cannot add a path level.
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  automationInfo info;
  auto next = transport_->get(transport_->buildRelativeURL({"automation", "automations", *segment}), emptyPayload(),
                              info);
  // Only the failure matters here: a single record has no further page, so the value in next is
  // not used. The record in info is read only after this check.
  if (!next) return next.error();
  return made(std::move(info), transport_);
}

errors::Result<std::shared_ptr<Automation>> restUser::ArchiveAutomationByID(const std::string& id) {
  // The default Payload is the null body of an action request; the id and the action in the path
  // say everything. The returned automation holds the state the platform answered with.
  return automationRequest(transport_, "POST", id, "archive", Payload());
}

errors::Result<std::shared_ptr<Automation>> restUser::RestoreAutomationByID(const std::string& id) {
  return automationRequest(transport_, "POST", id, "restore", Payload());
}

errors::Result<std::shared_ptr<AutomationPackage>> restUser::GetAutomationPackageByID(const std::string& id) {
  // Checked and escaped as for an automation id, but the record comes from automation/packages and
  // is decoded into its own info type.
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  automationPackageInfo info;
  auto next =
      transport_->get(transport_->buildRelativeURL({"automation", "packages", *segment}), emptyPayload(), info);
  if (!next) return next.error();
  return std::shared_ptr<AutomationPackage>(std::make_shared<restAutomationPackage>(std::move(info), transport_));
}

errors::Result<std::shared_ptr<AutomationPackage>> restUser::UpdateAutomationPackage(
    const std::string& id, const std::string& customURL, const std::optional<std::int64_t>& memoryLimit) {
  return updateAutomationPackage(transport_, id, customURL, memoryLimit);
}

// Starts from a default record but with the user's transport, so the object is wired up like one
// that was fetched.
std::shared_ptr<Automation> restUser::InstantiateAutomation() { return made(automationInfo{}, transport_); }

// The run operations from here on add nothing of their own: each passes the user's transport and
// its arguments to a free function, whose result or error is returned unchanged.
errors::Error restUser::GetAutomationRuns(const AutomationRunFilters& filters, const Listed<AutomationRun>& each) {
  return eachAutomationRun(transport_, filters, each);
}
errors::Result<std::shared_ptr<AutomationRun>> restUser::GetAutomationRunByID(const std::string& id) {
  return getAutomationRunByID(transport_, id);
}
errors::Result<std::shared_ptr<AutomationRun>> restUser::StartAutomationRun(const AutomationRunStart& start) {
  return startAutomationRun(transport_, start);
}
errors::Result<std::shared_ptr<AutomationRun>> restUser::RerunAutomation(const std::string& runID,
                                                                         const AutomationRunStart& start, bool merge) {
  return rerunAutomation(transport_, runID, start, merge);
}
errors::Result<std::shared_ptr<AutomationRun>> restUser::UpdateAutomationRun(const std::string& runID,
                                                                             const std::string& name) {
  return updateAutomationRun(transport_, runID, name);
}
errors::Result<std::string> restUser::GetAutomationRunLog(const std::string& runID) {
  return getAutomationRunLog(transport_, runID);
}

}  // namespace zv::tarnvale
