/*
 * Renames an automation run and prints the run that the platform sends back. The check moves the
 * flag values into the holder behind automationsRunsArgs() and tests the run ID; the main function
 * then sends both values in a single request, without looking the run up first.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/flags.h"

namespace zv::cmd::automations::runs {

namespace {

// The flags are taken in and the usage is checked before any value is read through argsKey, so
// keep these calls in this order.
errors::Error checkAutomationsRunsUpdateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsRunsArgs();
  a.name = configString(argsKey("name"));
  // The ID is trimmed before checkRunID sees it, while the name is passed on as given, surrounding
  // spaces included.
  a.runID = trimmedConfigString(argsKey("run-id"));
  checkRunID(a.runID);
  return nullptr;
}

// There is no dry-run form: the rename is sent whatever the switch says.
errors::Error mainAutomationsRunsUpdate() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = automationsRunsArgs();
  auto run = client->GetCurrentUser()->UpdateAutomationRun(a.runID, a.name);
  if (!run) return reportFailure(run.error(), naming("Failed to update automation run", a.runID));
  printMsg(fromTarnValeAutomationRun(**run).record());
  return nullptr;
}

CommandRecord automationsRunsUpdateRecord() {
  CommandRecord r;
  r.parent = "automations runs";
  r.use = "update";
  r.shortDesc = "Update a specific automation run.";
  r.longDesc = r.shortDesc;
  r.check = checkAutomationsRunsUpdateSyntax;
  return timedAs(r, "update automation run", mainAutomationsRunsUpdate);
}

const Registration registration(automationsRunsUpdateRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
