/*
 * Looks up one automation package by id and prints its record. The check step takes the id from
 * the arguments, tests it and leaves it in the packages argument holder, where the main step finds
 * it for the request and the messages.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/packages/packages.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations::packages {

namespace {

errors::Error checkAutomationsPackagesGetSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs&) {
  auto& a = automationsPackagesArgs();
  // Read first but judged last: a usage error is reported ahead of a missing id, and a missing id
  // ahead of one that is no UUID.
  a.packageID = idArgument(args, "package");
  checkUsageFormat(command, args, {});
  requireID(command, args, a.packageID, {});
  // Comes after requireID, so an empty id gets the missing-id report and not this message.
  if (!isValidUUID(a.packageID)) rejectArgument(naming("Invalid automation package ID", a.packageID));
  return nullptr;
}

errors::Error mainAutomationsPackagesGet() {
  auto client = newTarnValeClientOrPanic();
  // A reference to the holder's string, which lives until the process ends.
  const auto& id = automationsPackagesArgs().packageID;
  logging::infof("Getting automation package '{}'", id);
  auto package = client->GetCurrentUser()->GetAutomationPackageByID(id);
  if (!package) return reportFailure(package.error(), naming("Failed to retrieve automation package", id));
  printMsg(fromTarnValeAutomationPackage(**package).record());
  return nullptr;
}

CommandRecord automationsPackagesGetRecord() {
  CommandRecord r;
  r.parent = "automations packages";
  r.use = "get <automation_package_id>";
  r.shortDesc = "Get details of the specified automation package";
  r.longDesc = r.shortDesc;
  r.check = checkAutomationsPackagesGetSyntax;
  return timedAs(r, "automations get", mainAutomationsPackagesGet);
}

const Registration registration(automationsPackagesGetRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
