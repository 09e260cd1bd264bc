/*
 * Restores an automation by its ID and prints it. The check step stores the ID in the automations
 * argument holder, and the main step reads it from there.
 */
#include "cmd/automations/automations.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations {

namespace {

errors::Error mainAutomationsRestore() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsArgs().id;
  logging::infof("Restoring automation '{}'", id);
  // Restores by ID in one call, with no separate lookup, so an unknown ID and a refused restore
  // share the failure message below.
  auto automation = client->GetCurrentUser()->RestoreAutomationByID(id);
  if (!automation) return reportFailure(automation.error(), naming("Failed to restore automation", id));
  printMsg(fromTarnValeAutomation(**automation).record());
  return nullptr;
}

CommandRecord automationsRestoreRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "restore <automation-id>";
  r.shortDesc = "restore specified automation";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    automationsArgs().id = automationIDArgument(command, args);
    return nullptr;
  };
  // The main function is set directly here, without the timedAs wrapper that the package commands
  // use.
  r.main = mainAutomationsRestore;
  return r;
}

const Registration registration(automationsRestoreRecord);

}  // namespace

}  // namespace zv::cmd::automations
