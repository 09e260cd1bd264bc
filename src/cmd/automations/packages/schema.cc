/*
 * Prints the schema stored with one package, found by the ID that the check step validated and
 * left in the shared holder.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/packages/packages.h"
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "lib/console/console.h"

namespace zv::cmd::automations::packages {

namespace {

errors::Error mainAutomationsPackagesSchema() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsPackagesArgs().packageID;
  auto package = client->GetCurrentUser()->GetAutomationPackageByID(id);
  if (!package) return reportFailure(package.error(), "Failed to find code package with id:`" + id + "`.");
  // A reference taken through package, which therefore has to stay alive until the schema has been
  // written out.
  const auto& schema = (*package)->GetSchema();
  // A package without a schema is no error: the command prints nothing and succeeds.
  if (schema.absent()) return nullptr;
  // JSON in every output form.
  std::string out;
  // Debug mode changes just the second argument, 2 in place of -1; the same schema is written
  // either way.
  schema.appendTo(out, globals().debug ? 2 : -1, 0);
  console::Println(out);
  return nullptr;
}

CommandRecord automationsPackagesSchemaRecord() {
  CommandRecord r;
  r.parent = "automations packages";
  r.use = "schema <automation_package_id>";
  r.shortDesc = "Get code package schema.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command&, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    automationsPackagesArgs().packageID = packageIDArgument(args);
    return nullptr;
  };
  return timedAs(r, "automations packages schema", mainAutomationsPackagesSchema);
}

const Registration registration(automationsPackagesSchemaRecord);

}  // namespace

}  // namespace zv::cmd::automations::packages
