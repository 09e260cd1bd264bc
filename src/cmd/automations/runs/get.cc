/*
 * Fetches one automation run by its ID and prints its record; the ID passes from the check step to
 * the main step through the runs argument holder.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/kit/client.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations::runs {

namespace {

errors::Error mainAutomationsRunsGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsRunsArgs().runID;
  logging::infof("Getting automation run '{}'", id);
  auto run = client->GetCurrentUser()->GetAutomationRunByID(id);
  if (!run) return reportFailure(run.error(), naming("Failed to retrieve automation run", id));
  printMsg(fromTarnValeAutomationRun(**run).record());
  return nullptr;
}

CommandRecord automationsRunsGetRecord() {
  CommandRecord r;
  r.parent = "automations runs";
  r.use = "get <automation_run_id>";
  r.shortDesc = "Get details of the specified automation run";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    // The last argument is an empty list, so runIDArgument gets none of the command's flag specs
    // to work with.
    automationsRunsArgs().runID = runIDArgument(command, args, {});
    return nullptr;
  };
  // This label is separate from parent and use above, so renaming the command does not change it.
  return timedAs(r, "automations run get", mainAutomationsRunsGet);
}

const Registration registration(automationsRunsGetRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
