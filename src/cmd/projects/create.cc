/*
 * Runs the create command of the projects group in two stages. The check stage copies flag and
 * configuration values into the holder behind projectsArgs(), and the main stage reads that
 * holder, so it depends on the check having run. A project is built locally, then either sent with
 * CreateProject or, in a dry run, only described. Both outcomes go through createProjectMessage
 * and so print in the same shape.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/projects/projects.h"
#include "lib/console/console.h"
#include "lib/logging/logging.h"
#include "lib/text/text.h"

namespace zv::cmd::projects {

namespace {

void populateArgsHolderProjectsCreate(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = projectsArgs();
  a.name = configString(argsKey("name"));
  a.billingGroup = configString(argsKey("billing_group"));
  a.description = configString(argsKey("description"));
  // The value must be present by now: parseArgumentLocked takes " Yes " as true and "no" as false,
  // but ends the run on an empty string.
  a.locked = parseArgumentLocked(configString(argsKey("locked")));
}

projectChangeMessage createProjectMessage(std::string id, std::string name, std::string billingGroup) {
  return {.theme = "Create",
          .sentence = "Created project",
          .ID = std::move(id),
          .Name = std::move(name),
          .hasBillingGroup = true,
          .BillingGroupID = std::move(billingGroup)};
}

errors::Error mainProjectsCreate() {
  auto client = newTarnValeClientOrPanic();
  // The record's text is coloured by its theme name, "Create", so the colour is set before
  // anything is printed.
  console::SetColor("Create", {32, 1});
  const auto& a = projectsArgs();
  logging::infof("Creating project: '{}'", a.name);

  auto user = client->GetCurrentUser();
  auto project = user->InstantiateProject();
  project->SetName(a.name);
  project->SetBillingGroupID(a.billingGroup);
  if (!a.description.empty()) project->SetDescription(a.description);
  if (a.locked) project->SetLocked(true);

  // The empty third argument leaves billing_group out of the dry run's JSON, whatever group was
  // given.
  if (globals().dryRun) {
    // The id the platform would give the project.
    printMsg(createProjectMessage(user->GetUsername() + "/" + text::slugifySimple(a.name, true), a.name, "").record());
    return nullptr;
  }
  auto created = user->CreateProject(*project);
  if (!created) return reportFailure(created.error(), naming("Failed to create project", a.name));
  // The record is filled from the project that came back, not from the arguments, so it shows the
  // id the platform gave.
  const auto& p = **created;
  printMsg(createProjectMessage(p.GetID(), p.GetName(), p.GetBillingGroupID()).record());
  return nullptr;
}

CommandRecord projectsCreateRecord() {
  CommandRecord r;
  r.parent = "projects";
  r.use = "create";
  r.shortDesc = "Create a new project with a desired name and a chosen billing group.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderProjectsCreate(command, args, specs);
    return nullptr;
  };
  r.main = mainProjectsCreate;
  return r;
}

const Registration registration(projectsCreateRecord);

}  // namespace

}  // namespace zv::cmd::projects
