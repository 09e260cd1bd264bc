/*
 * Sends a rerun of an existing automation run and prints the run that comes back. The check step
 * copies the configured values into the shared argument holder, and the main step reads them from
 * there, so the check has to run first. The main step decodes the JSON texts, requires a run id,
 * and then makes the call.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"

namespace zv::cmd::automations::runs {

namespace {

errors::Error populateArgsHolderAutomationsRerun(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsRunsArgs();
  a.name = configString(argsKey("name"));
  a.runID = trimmedConfigString(argsKey("automation-run-id"));
  a.inputs = configString(argsKey("inputs"));
  a.settings = configString(argsKey("settings"));
  a.resumeFrom = configString(argsKey("resume-from"));
  a.secretSettings = configString(argsKey("secret-settings"));
  a.merge = configBool(argsKey("merge"));
  a.packageID = configString(argsKey("package-id"));
  a.memoryLimit = memoryLimitArgument("memory-limit");
  return nullptr;
}

// There is no dry-run form: the rerun is sent whatever the switch says.
errors::Error mainAutomationsRerun() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = automationsRunsArgs();
  // Decoding comes before the run id test, so with both a malformed object and no run id, the
  // malformed object is what gets reported.
  auto objects = decodeRunObjects(a);
  if (!objects) return objects.error();
  if (a.runID.empty()) {
    writeDiagnostic("automation-run-id is needed in order to rerun!");
    return exitStatus(1);
  }
  // The values are matched to the members by position, and several neighbours share a type, so a
  // swapped pair would still compile.
  tarnvale::AutomationRunStart start{a.name,           a.packageID,   objects->inputs, objects->settings,
                                     objects->secretSettings, a.resumeFrom, a.memoryLimit};
  auto run = client->GetCurrentUser()->RerunAutomation(a.runID, start, a.merge);
  if (!run) return reportFailure(run.error(), "Failed to rerun:");
  printMsg(fromTarnValeAutomationRun(**run).record());
  return nullptr;
}

CommandRecord automationsRerunRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "rerun";
  r.shortDesc = "Reruns an automation run.";
  r.longDesc = r.shortDesc;
  r.check = populateArgsHolderAutomationsRerun;
  return timedAs(r, "automation rerun start", mainAutomationsRerun);
}

// Constructed at program start; nothing in this file calls the record function otherwise.
const Registration registration(automationsRerunRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
