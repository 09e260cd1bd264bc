/*
 * Restores one package named by its ID and prints it. The check step puts the validated ID into
 * the shared holder, from which the main step looks the package up, restores it and prints the
 * result.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/packages/packages.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::automations::packages {

namespace {

errors::Error mainAutomationsPackagesRestore() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsPackagesArgs().packageID;
  auto package = client->GetCurrentUser()->GetAutomationPackageByID(id);
  if (!package) return reportFailure(package.error(), "Failed to find code package with id:`" + id + "`.");
  // Works on the object fetched above, so an unknown ID fails with the lookup message and no
  // restore is attempted.
  if (errors::Error err = (*package)->Restore()) return reportFailure(err, "Failed to restore code package.");
  // Built after Restore() from that same object, without fetching the package a second time.
  printMsg(fromTarnValeAutomationPackage(**package).record());
  return nullptr;
}

CommandRecord automationsPackagesRestoreRecord() {
  CommandRecord r;
  r.parent = "automations packages";
  r.use = "restore";
  r.shortDesc = "Restore code package";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command&, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    automationsPackagesArgs().packageID = packageIDArgument(args);
    return nullptr;
  };
  return timedAs(r, "automations packages restore", mainAutomationsPackagesRestore);
}

const Registration registration(automationsPackagesRestoreRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
