/*
 * Archives one code package and prints its record. The check step stores the package id in the
 * packages argument holder; the main step fetches the package by it and archives the fetched
 * object.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/packages/packages.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::automations::packages {

namespace {

errors::Error mainAutomationsPackagesArchive() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsPackagesArgs().packageID;
  auto package = client->GetCurrentUser()->GetAutomationPackageByID(id);
  // An id that finds no package ends the command here, before any archive request.
  if (!package) return reportFailure(package.error(), "Failed to find code package with id:`" + id + "`.");
  if (errors::Error err = (*package)->Archive()) return reportFailure(err, "Failed to archive code package.");
  // Prints the object that Archive was called on; the package is not fetched again.
  printMsg(fromTarnValeAutomationPackage(**package).record());
  return nullptr;
}

CommandRecord automationsPackagesArchiveRecord() {
  CommandRecord r;
  r.parent = "automations packages";
  r.use = "archive";
  r.shortDesc = "Archive code package";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command&, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    automationsPackagesArgs().packageID = packageIDArgument(args);
    return nullptr;
  };
  // Gives the record its main step as well as the name its duration is logged under.
  return timedAs(r, "automations packages archive", mainAutomationsPackagesArchive);
}

const Registration registration(automationsPackagesArchiveRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
