/*
 * Changes an existing automation and prints the result. The check fills the holder behind
 * automationsArgs() and notes which of two flags were given; the main function uses those notes to
 * decide whether it must first fetch the automation, then sends one update request.
 */
#include "cmd/automations/automations.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::automations {

namespace {

// A flag the command does not define counts as not given, since the lookup result is tested for
// null first.
bool given(cli::Command& command, const char* name) {
  const cli::Flag* f = command.flag(name);
  return f && f->changed();
}

errors::Error checkAutomationsUpdateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  populateAutomationChanges(command, args, specs);
  auto& a = automationsArgs();
  a.id = configString(argsKey("automation-id"));
  // Only the exact text "true" turns this on; "TRUE" or "1" gives false.
  a.projectBased = configString(argsKey("project-based")) == "true";
  a.memoryLimitGiven = given(command, "memory-limit");
  a.projectBasedGiven = given(command, "project-based");
  checkAutomationID(a.id);
  checkBillingGroup(a.billingGroup);
  return nullptr;
}

errors::Error mainAutomationsUpdate() {
  auto client = newTarnValeClientOrPanic();
  auto& a = automationsArgs();
  // Decoded before any request, so malformed settings end the command with nothing changed on the
  // platform.
  auto settings = tarnvale::decodeObjectText(a.secretSettings);
  if (!settings) return reportFailure(settings.error(), "Failed to unmarshal secret-settings:");
  auto user = client->GetCurrentUser();
  // The update request carries both values whatever is given; sending the
  // automation's own ones keeps what the command line does not change.
  if (!a.memoryLimitGiven || !a.projectBasedGiven) {
    auto current = user->GetAutomationByID(a.id);
    if (!current) return reportFailure(current.error(), "Failed to update automation.");
    // Each value is filled in separately: with only the memory limit given, that limit is kept and
    // projectBased is overwritten with the automation's current one. With both given, the extra
    // lookup does not happen.
    if (!a.memoryLimitGiven) a.memoryLimit = (*current)->GetMemoryLimit();
    if (!a.projectBasedGiven) a.projectBased = (*current)->GetProjectBased();
  }
  auto updated =
      user->UpdateAutomation(a.id, a.name, a.description, a.billingGroup, *settings, a.memoryLimit, a.projectBased);
  if (!updated) return reportFailure(updated.error(), "Failed to update automation.");
  printMsg(fromTarnValeAutomation(**updated).record());
  return nullptr;
}

CommandRecord automationsUpdateRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "update";
  r.shortDesc = "Update automation";
  r.longDesc = r.shortDesc;
  r.check = checkAutomationsUpdateSyntax;
  r.main = mainAutomationsUpdate;
  return r;
}

const Registration registration(automationsUpdateRecord);

}  // namespace

}  // namespace zv::cmd::automations
