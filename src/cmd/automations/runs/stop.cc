/*
 * Asks the platform to stop one automation run and confirms it with a line naming the ID. The ID
 * travels from the check to the main function through the holder behind automationsRunsArgs(), so
 * the check has to come first.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "lib/console/console.h"

namespace zv::cmd::automations::runs {

namespace {

errors::Error mainAutomationsRunsStop() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsRunsArgs().runID;
  auto run = client->GetCurrentUser()->GetAutomationRunByID(id);
  if (!run) return reportFailure(run.error(), naming("Failed to retrieve automation run", id));
  // Only the stop request depends on the dry-run switch: the lookup above has already happened,
  // and the line below is printed in both cases. After a failed Stop() the function returns before
  // that line.
  if (!globals().dryRun) {
    auto stopped = (*run)->Stop();
    if (!stopped) return reportFailure(stopped.error(), naming("Failed to stop automation run", id));
  }
  console::Println("Stopping automation run", id);
  return nullptr;
}

CommandRecord automationsRunsStopRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "stop <automation_run_id>";
  r.shortDesc = "Stop a specified automation run.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    automationsRunsArgs().runID = runIDArgument(command, args, {});
    return nullptr;
  };
  return timedAs(r, "stop automation run", mainAutomationsRunsStop);
}

const Registration registration(automationsRunsStopRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
