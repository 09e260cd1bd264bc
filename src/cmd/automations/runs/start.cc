/*
 * Starts an automation run from flags, a parameter file or both, and prints the run. The check
 * step loads the file into the shared argument holder and lays the flags over it; the main step
 * then decodes the JSON objects, settles on a package and sends the start. The package is given
 * directly or found through an automation's id or name, in which case the newest one that is not
 * archived is used.
 */
#include <algorithm>

#include "cmd/automations/automations.h"
#include "cmd/automations/runs/params.h"
#include "cmd/automations/runs/runs.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/error.h"
#include "cmd/kit/flags.h"
#include "cmd/kit/globals.h"
#include "lib/console/console.h"

namespace zv::cmd::automations::runs {

namespace {

constexpr const char* kEmptyObject = "{}";

errors::Error populateArgsHolderAutomationsRunsStart(cli::Command& command, const cli::Args& args,
                                                     const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsRunsArgs();
  // The file is optional. When given, it overwrites every field it can carry, including those it
  // leaves at their defaults, so this has to come before the flags are applied.
  if (!args.empty() && !args[0].empty()) {
    auto file = readRunParameterFile(args[0]);
    if (!file) return file.error();
    a.name = file->Name;
    a.packageID = file->PackageId;
    a.automationID = file->AutomationId;
    a.resumeFrom = file->ResumeFrom;
    a.automationName = file->AutomationName;
    a.inputs = file->Inputs;
    a.settings = file->Settings;
    a.secretSettings = file->SecretSettings;
    a.memoryLimit = file->MemoryLimit;
  }
  // The flags take precedence where they hold more than their defaults.
  for (auto [flag, field] : {std::pair{"name", &a.name}, std::pair{"package-id", &a.packageID},
                             std::pair{"automation-id", &a.automationID}, std::pair{"resume-from", &a.resumeFrom},
                             std::pair{"automation-name", &a.automationName}}) {
    // An empty flag leaves the file's value alone: with a name of "nightly" in the file, --name
    // weekly gives "weekly" and no flag gives "nightly".
    if (std::string value = configString(argsKey(flag)); !value.empty()) *field = std::move(value);
  }
  for (auto [flag, field] : {std::pair{"inputs", &a.inputs}, std::pair{"settings", &a.settings},
                             std::pair{"secret-settings", &a.secretSettings}}) {
    // The text "{}" counts as not given, so it cannot clear an object from the file. An empty text
    // does replace the file's value, and the next line turns it into "{}".
    if (std::string value = configString(argsKey(flag)); value != kEmptyObject) *field = std::move(value);
    if (field->empty()) *field = kEmptyObject;
  }
  // An unset flag keeps the limit from the file.
  if (auto limit = memoryLimitArgument("memory-limit")) a.memoryLimit = limit;
  return nullptr;
}

// The newest package that is not archived; a message and status 1 when there is none.
errors::Result<std::string> newestActivePackage(tarnvale::Automation& automation, const std::string& automationID) {
  auto packages = automation.GetPackages(false);
  if (!packages) {
    return reportFailure(packages.error(), naming("Failed to retrieve packages for automation", automationID));
  }
  if (packages->empty()) {
    writeDiagnostic("There are no packages for this automation-id");
    return exitStatus(1);
  }
  // Newest first, by seconds and then by nanoseconds: 10 s 5 ns comes before 10 s 2 ns, which
  // comes before 9 s 900 ns. Packages with equal times keep the order they arrived in.
  std::stable_sort(packages->begin(), packages->end(), [](const auto& x, const auto& y) {
    const auto a = x->GetCreatedOn(), b = y->GetCreatedOn();
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanos > b.nanos;
  });
  for (const auto& p : *packages) {
    // After the sort, the first package that is not archived is also the newest such one.
    if (!p->GetArchived()) return p->GetID();
  }
  writeDiagnostic("There are no active packages for this automation-id");
  return exitStatus(1);
}

// The most specific argument wins: a package id is returned as given, without a lookup, then the
// automation id is tried, then the name. Later ones are ignored once an earlier one is set.
errors::Result<std::string> packageToRun(tarnvale::User& user, const automationsRunsArgsHolder& a) {
  if (!a.packageID.empty()) return a.packageID;
  if (!a.automationID.empty()) {
    auto automation = user.GetAutomationByID(a.automationID);
    if (!automation) return reportFailure(automation.error(), naming("Failed to retrieve automation", a.automationID));
    return newestActivePackage(**automation, a.automationID);
  }
  if (!a.automationName.empty()) {
    auto automations = user.GetAutomations(a.automationName, "");
    if (!automations) return reportFailure(automations.error(), "Failed to run automation");
    // A name has to match exactly one automation; with several, the command stops and does not
    // pick one.
    if (automations->size() > 1) {
      // The name is sanitized here as well because writeDiagnostic does so only for a terminal.
      writeDiagnostic("More that one automation with name `" + console::sanitize(a.automationName) + "`");
      return exitStatus(1);
    }
    if (automations->empty()) {
      writeDiagnostic("Automation with name `" + console::sanitize(a.automationName) + "` not found.");
      return exitStatus(1);
    }
    return newestActivePackage(*automations->front(), a.automationID);
  }
  writeDiagnostic("package-id, automation-id or automation-name are needed in order to start a run!");
  return exitStatus(1);
}

errors::Error mainAutomationsRunsStart() {
  auto client = newTarnValeClientOrPanic();
  auto user = client->GetCurrentUser();
  const auto& a = automationsRunsArgs();
  auto objects = decodeRunObjects(a);
  if (!objects) return objects.error();
  auto package = packageToRun(*user, a);
  if (!package) return package.error();
  // The dry run stops after decoding and package selection, so malformed objects or a missing
  // package still fail it; only the start request is skipped.
  if (globals().dryRun) {
    console::Println("Starting automation run");
    return nullptr;
  }
  tarnvale::AutomationRunStart start{a.name,           *package, objects->inputs, objects->settings,
                                     objects->secretSettings, a.resumeFrom, a.memoryLimit};
  // A refusal goes back to the command tree as it is.
  auto run = user->StartAutomationRun(start);
  if (!run) return run.error();
  // The run as the start answered stands in for one that cannot be read back.
  (void)(*run)->Reload();
  printMsg(fromTarnValeAutomationRun(**run).record());
  return nullptr;
}

CommandRecord automationsRunsStartRecord() {
  CommandRecord r;
  r.parent = "automations";
  r.use = "start [<filename>]";
  r.shortDesc = "Start an automation run.";
  r.longDesc = r.shortDesc;
  r.check = populateArgsHolderAutomationsRunsStart;
  // Describes the positional argument, which the flag specs do not cover.
  r.setup = [](cli::Command&) {
    setArgUse({{"filename", "File path to a yaml or json file which contains parameter values."}});
  };
  return timedAs(r, "automation run start", mainAutomationsRunsStart);
}

const Registration registration(automationsRunsStartRecord);

}  // namespace

}  // namespace zv::cmd::automations::runs
