#include "cmd/apps/apps.h"
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/kit.h"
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
  const int given = int(!a.owner.empty()) + int(a.isPublic) + int(!a.project.empty());
  if (given > 1) rejectArgument("Must not provide flags that collide: --project, --owner, --public.");
}

errors::Error mainAppsList() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = appsArgs();

  tarnvale::AppList listed;
  if (a.isPublic) {
    listed = client->GetPublicApps();
  } else if (!a.project.empty()) {
    auto project = client->GetProjectByID(a.project);
    if (!project) return reportFailure(project.error(), naming("Failed to retrieve project", a.project));
    listed = (*project)->GetApps();
  } else if (!a.owner.empty()) {
    listed = client->GetAvailableAppsByUser(a.owner);
  } else {
    listed = client->GetAvailableApps();
  }
  // Nothing is shown of a listing that failed part way.
  if (listed.err) return reportFailure(listed.err, "Failed to retrieve apps.");

  std::vector<appsInfoMessage> apps;
  for (const auto& app : listed.apps) apps.push_back(fromTarnValeApps(*app));
  printList(
      apps.size(), [&apps](std::size_t i) { return apps[i].record(); }, [&apps] { return appsInfoTable(apps); });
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
