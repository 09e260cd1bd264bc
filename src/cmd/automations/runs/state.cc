/*
 * Looks up one automation run and prints its state as a bare line. The check stores the ID in the
 * holder behind automationsRunsArgs(), and the main function reads it from there, so the check has
 * to run first. A failed lookup or state request returns through reportFailure before the state
 * line is printed.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "lib/console/console.h"

namespace zv::cmd::automations::runs {

namespace {

// The same plain text in every output form.
errors::Error mainAutomationsRunsState() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsRunsArgs().runID;
  auto run = client->GetCurrentUser()->GetAutomationRunByID(id);
  if (!run) return reportFailure(run.error(), naming("Failed to retrieve automation run", id));
  std::string text = "Automation run state";
  // A dry run still looks the run up, so a failed lookup is reported there too; only the State()
  // call is skipped and the fixed text stands in for its answer.
  if (!globals().dryRun) {
    auto state = (*run)->State();
    if (!state) return reportFailure(state.error(), naming("Failed to retrieve automation run state", id));
    text = std::move(*state);
  }
  console::Println(text);
  return nullptr;
}

CommandRecord automationsRunsStateRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "state <automation_run_id>";
  r.shortDesc = "Get state of a specified automation run.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    automationsRunsArgs().runID = runIDArgument(command, args, {});
    return nullptr;
  };
  return timedAs(r, "automation run state", mainAutomationsRunsState);
}

const Registration registration(automationsRunsStateRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
