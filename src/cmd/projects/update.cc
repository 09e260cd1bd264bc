/*
 * Changes an existing project by fetching it, altering the local copy and sending that copy back.
 * The check stage validates the arguments and leaves them in the shared holder, where an empty
 * string stands for a value not given. The main stage applies the values that are set, calls
 * Update unless this is a dry run, and prints the record from the altered copy in both cases.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"
#include "cmd/projects/projects.h"
#include "lib/console/console.h"
#include "lib/logging/logging.h"

namespace zv::cmd::projects {

namespace {

void populateArgsHolderProjectsUpdate(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = projectsArgs();
  a.projectID = projectIDArgument(args);
  a.name = configString(argsKey("name"));
  a.billingGroup = configString(argsKey("billing_group"));
  a.description = configString(argsKey("description"));
  // An empty value ends the run here, unlike the empty strings above, so the lock needs a yes or
  // no even when only the name is to change.
  a.locked = parseArgumentLocked(configString(argsKey("locked")));
}

void checkProjectsUpdateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  populateArgsHolderProjectsUpdate(command, args, specs);
  const auto& a = projectsArgs();
  checkProjectID(a.projectID);
  // An empty billing group passes because it means the current one stays; a group that is given
  // must be a UUID.
  if (!a.billingGroup.empty() && !isUUID(a.billingGroup)) {
    rejectArgument(naming("Invalid billing group", a.billingGroup));
  }
}

Record updateProjectMessage(const tarnvale::Project& p) {
  const projectChangeMessage m{.theme = "Update",
                               .sentence = "Updated project",
                               .ID = p.GetID(),
                               .Name = p.GetName(),
                               .hasBillingGroup = true,
                               .BillingGroupID = p.GetBillingGroupID()};
  // The record's functions capture copies of m, so the record stays valid after this local is
  // gone.
  return m.record();
}

errors::Error mainProjectsUpdate() {
  auto client = newTarnValeClientOrPanic();
  console::SetColor("Update", {32, 1});
  const auto& a = projectsArgs();
  logging::infof("Updating project: '{}'", a.projectID);

  auto fetched = client->GetCurrentUser()->GetProjectByID(a.projectID);
  // Without the fetched project there is nothing to compare with or alter, so a failed fetch ends
  // the command in a dry run as well.
  if (!fetched) return reportFailure(fetched.error(), naming("Failed to retrieve project", a.projectID));
  auto& project = **fetched;
  // The setter is called for a real change only: an empty name, or one equal to the current name,
  // leaves the project as fetched.
  if (!a.name.empty() && a.name != project.GetName()) project.SetName(a.name);
  if (!a.billingGroup.empty() && a.billingGroup != project.GetBillingGroupID()) {
    project.SetBillingGroupID(a.billingGroup);
  }
  // An empty description counts as not given, so this command cannot clear one. Unlike the name,
  // it is set even if it equals the current text.
  if (!a.description.empty()) project.SetDescription(a.description);
  // The request carries the lock only as true, so "no" never unlocks.
  if (a.locked != project.GetLocked()) project.SetLocked(a.locked);

  // The setters have already altered the local copy, so a dry run prints the new name and billing
  // group without sending them.
  if (!globals().dryRun) {
    if (errors::Error err = project.Update()) {
      return reportFailure(err, naming("Failed to update project", a.projectID));
    }
  }
  printMsg(updateProjectMessage(project));
  return nullptr;
}

CommandRecord projectsUpdateRecord() {
  CommandRecord r;
  r.parent = "projects";
  r.use = "update <project_id>";
  r.shortDesc = "Change the name, description, or billing group of a project.";
  r.longDesc =
      "Change the name, description, or billing group of a project. Note that the project_id takes the form of "
      "{project_owner}/{project}, where {project_owner} is the username of the user who created the project and "
      "that {project} is not the project's full given name but its short name.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    checkProjectsUpdateSyntax(command, args, specs);
    return nullptr;
  };
  r.main = mainProjectsUpdate;
  return r;
}

const Registration registration(projectsUpdateRecord);

}  // namespace

}  // namespace zv::cmd::projects
