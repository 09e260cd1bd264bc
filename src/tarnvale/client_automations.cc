// The facade's automation operations: those of the current user, passed through.
#include "tarnvale/client.h"

namespace zv::tarnvale {

// Works through the virtual GetCurrentUser, so another Client gets this operation by supplying a
// user alone. The pointer is used without a test: GetCurrentUser must not return null, which for a
// restClient means after setCurrentUser. The same holds for the other pass-through methods here.
errors::Result<std::shared_ptr<Automation>> Client::CreateAutomation(const std::string& name,
                                                                     const std::string& description,
                                                                     const std::string& billingGroup,
                                                                     const RawJSON& secretSettings,
                                                                     const std::optional<std::int64_t>& memoryLimit,
                                                                     bool projectBased) {
  return GetCurrentUser()->CreateAutomation(name, description, billingGroup, secretSettings, memoryLimit,
                                            projectBased);
}

// id, name, description and billingGroup are all strings, so the compiler will not notice if two
// of them are swapped; keep the order equal to the User method's.
errors::Result<std::shared_ptr<Automation>> Client::UpdateAutomation(
    const std::string& id, const std::string& name, const std::string& description, const std::string& billingGroup,
    const RawJSON& secretSettings, const std::optional<std::int64_t>& memoryLimit, bool projectBased) {
  return GetCurrentUser()->UpdateAutomation(id, name, description, billingGroup, secretSettings, memoryLimit,
                                            projectBased);
}

// includeArchived is text, not a bool, and goes on to the user unchanged.
errors::Result<std::vector<std::shared_ptr<Automation>>> Client::GetAutomations(const std::string& name,
                                                                                const std::string& includeArchived) {
  return GetCurrentUser()->GetAutomations(name, includeArchived);
}

errors::Result<std::shared_ptr<Automation>> Client::GetAutomationByID(const std::string& id) {
  return GetCurrentUser()->GetAutomationByID(id);
}

errors::Result<std::shared_ptr<Automation>> Client::ArchiveAutomationByID(const std::string& id) {
  return GetCurrentUser()->ArchiveAutomationByID(id);
}

errors::Result<std::shared_ptr<Automation>> Client::RestoreAutomationByID(const std::string& id) {
  return GetCurrentUser()->RestoreAutomationByID(id);
}

errors::Result<std::shared_ptr<AutomationPackage>> Client::GetAutomationPackageByID(const std::string& id) {
  return GetCurrentUser()->GetAutomationPackageByID(id);
}

errors::Result<std::shared_ptr<AutomationPackage>> Client::UpdateAutomationPackage(
    const std::string& id, const std::string& customURL, const std::optional<std::int64_t>& memoryLimit) {
  return GetCurrentUser()->UpdateAutomationPackage(id, customURL, memoryLimit);
}

// The default uses the user already held and fetches nothing itself; restClient overrides it.
errors::Result<std::shared_ptr<Automation>> Client::InstantiateAutomation() {
  return GetCurrentUser()->InstantiateAutomation();
}

// Asks freshUser for a new user on each call instead of using currentUser_, which is left as it
// is. If that fails, its error is returned and no automation is made.
errors::Result<std::shared_ptr<Automation>> restClient::InstantiateAutomation() {
  auto fresh = freshUser();
  if (!fresh) return fresh.error();
  return (*fresh)->InstantiateAutomation();
}

}  // namespace zv::tarnvale
