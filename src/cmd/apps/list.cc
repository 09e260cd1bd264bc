/*
 * Lists apps from one of four sources: public apps, one project, one owner, or everything
 * available to the current user. The check step fills the shared holder and refuses more than one
 * selector; the main step picks the source and collects a record per app. Printing waits until the
 * listing has ended without error.
 */
#include "cmd/apps/apps.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "cmd/kit/validation.h"
#include "tarnvale/project.h"
#include "tarnvale/urls.h"

namespace zv::cmd::apps {

namespace {

void populateArgsHolderAppsList(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = appsArgs();
  a.project = configString(argsKey("project"));
  a.isPublic = configBool(argsKey("public"));
  a.owner = configString(argsKey("owner"));
}

void checkAppsListSyntax() {
  const auto& a = appsArgs();
  // The owner part may be "." or "..", which cannot go into a path.
  if (!a.project.empty() && (!isValidProjectID(a.project) || !tarnvale::joinIDPath(a.project))) {
    rejectArgument(naming("Invalid project ID", a.project));
  }
  if (!a.owner.empty() && !isValidUsername(a.owner)) rejectArgument(naming("Invalid owners username", a.owner));
  // Counts the selectors given: --public with --owner makes 2 and is refused, while 0 is allowed
  // and lists all available apps.
  const int given = int(!a.owner.empty()) + int(a.isPublic) + int(!a.project.empty());
  if (given > 1) rejectArgument("Must not provide flags that collide: --project, --owner, --public.");
}

errors::Error mainAppsList() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = appsArgs();

  // Built from an empty list, the table layout supplies the headers only; the rows come from the
  // records added below.
  ListPrinter out(appsInfoTable({}));
  // Holds out by reference, so it may be called only while this function runs.
  const tarnvale::Listed<tarnvale::App> each = [&out](const tarnvale::App& app) {
    out.add(fromTarnValeApps(app).record());
  };
  auto user = client->GetCurrentUser();
  errors::Error err;
  if (a.isPublic) {
    err = user->GetPublicApps(each);
  } else if (!a.project.empty()) {
    // The project is fetched first because the listing is a method of it; a project that cannot be
    // retrieved gets its own message.
    auto project = client->GetProjectByID(a.project);
    if (!project) return reportFailure(project.error(), naming("Failed to retrieve project", a.project));
    err = (*project)->GetApps(each);
  } else if (!a.owner.empty()) {
    err = user->GetAvailableAppsByUser(a.owner, each);
  } else {
    err = user->GetAvailableApps(each);
  }
  // Nothing is shown of a listing that failed part way.
  if (err) return reportFailure(err, "Failed to retrieve apps.");
  out.print();
  return nullptr;
}

CommandRecord appsListRecord() {
  CommandRecord r;
  r.parent = "apps";
  r.use = "list";
  r.shortDesc = "Get a list of apps available to you.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderAppsList(command, args, specs);
    checkAppsListSyntax();
    return nullptr;
  };
  r.main = mainAppsList;
  return r;
}

const Registration registration(appsListRecord);

}  // namespace

}  // namespace zv::cmd::apps
