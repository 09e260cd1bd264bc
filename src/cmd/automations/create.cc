/*
 * Registers the create command, which makes one automation from flags and prints the record the
 * service sends back. The check step fills the shared argument holder and the main step reads it,
 * so the check has to run first. The name, texts and limit come from the filling that create
 * shares with update.
 */
#include "cmd/automations/automations.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::automations {

namespace {

errors::Error checkAutomationsCreateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  populateAutomationChanges(command, args, specs);
  auto& a = automationsArgs();
  // Exact match: a configured value other than "true", an empty one included, leaves the
  // automation not project based.
  a.projectBased = configString(argsKey("project-based")) == "true";
  checkBillingGroup(a.billingGroup);
  return nullptr;
}

errors::Error mainAutomationsCreate() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = automationsArgs();
  // Decoded before the create call, so settings that do not parse end the command with nothing
  // created.
  auto settings = tarnvale::decodeObjectText(a.secretSettings);
  if (!settings) return reportFailure(settings.error(), "Failed to unmarshal secret-settings:");
  auto created = client->GetCurrentUser()->CreateAutomation(a.name, a.description, a.billingGroup, *settings,
                                                            a.memoryLimit, a.projectBased);
  if (!created) return reportFailure(created.error(), "Failed to create automation.");
  printMsg(fromTarnValeAutomation(**created).record());
  return nullptr;
}

CommandRecord automationsCreateRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "create";
  r.shortDesc = "Create new automation";
  r.longDesc = r.shortDesc;
  r.check = checkAutomationsCreateSyntax;
  r.main = mainAutomationsCreate;
  return r;
}

const Registration registration(automationsCreateRecord);

}  // namespace

}  // namespace zv::cmd::automations
