/*
 * Changes the custom URL and memory limit of one package and prints the package the platform
 * returns. The check step moves the flags into the shared holder, and the main step sends them in
 * a single update call.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/packages/packages.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"

namespace zv::cmd::automations::packages {

namespace {

errors::Error checkAutomationsPackagesUpdateSyntax(cli::Command& command, const cli::Args& args,
                                                   const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = automationsPackagesArgs();
  a.packageID = configString(argsKey("package-id"));
  a.customURL = configString(argsKey("custom-url"));
  // The limit is optional, so having no value stays distinct from a limit of 0. The custom URL is
  // a plain string and has no such state.
  a.memoryLimit = memoryLimitArgument("memory-limit");
  // The success return follows directly, so this depends on rejectArgument ending the run; a
  // malformed ID must not get as far as the update request.
  if (!isValidUUID(a.packageID)) rejectArgument(naming("Invalid package ID", a.packageID));
  return nullptr;
}

errors::Error mainAutomationsPackagesUpdate() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = automationsPackagesArgs();
  auto package = client->GetCurrentUser()->UpdateAutomationPackage(a.packageID, a.customURL, a.memoryLimit);
  if (!package) return reportFailure(package.error(), "Failed to update automation package.");
  printMsg(fromTarnValeAutomationPackage(**package).record());
  return nullptr;
}

CommandRecord automationsPackagesUpdateRecord() {
  CommandRecord r;
  r.parent = "automations packages";
  r.use = "update";
  r.shortDesc = "Update an automation package's properties.";
  r.longDesc = r.shortDesc;
  r.check = checkAutomationsPackagesUpdateSyntax;
  return timedAs(r, "automation packages update", mainAutomationsPackagesUpdate);
}

const Registration registration(automationsPackagesUpdateRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
