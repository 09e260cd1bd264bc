/*
 * Deletes one project named by its id on the command line. The check stage stores the id in the
 * shared holder, and the main stage passes it to projectsDeleteSingle, which fetches the project,
 * deletes it unless this is a dry run, and prints a record from the fetched copy.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/error.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/projects/projects.h"
#include "lib/console/console.h"
#include "lib/logging/logging.h"

namespace zv::cmd::projects {

namespace {

errors::Error checkProjectsDeleteSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs&) {
  auto& a = projectsArgs();
  a.projectID = positionalIDArgument(command, args, {});
  checkProjectID(a.projectID);
  return nullptr;
}

// The fetch comes first even in a dry run, so an unknown id is reported there too, and the name is
// at hand for the record after the project is gone.
errors::Error projectsDeleteSingle(tarnvale::Client& client, const std::string& id, bool dryRun) {
  auto fetched = client.GetCurrentUser()->GetProjectByID(id);
  if (!fetched) fatalIf(fetched.error(), naming("Failed to retrieve project", id));
  auto& project = **fetched;
  if (!dryRun) {
    if (errors::Error err = project.Delete()) return reportFailure(err, naming("Failed to delete project", id));
  }
  // hasBillingGroup keeps its default of false, so the JSON of a deletion has the id and name
  // only.
  const projectChangeMessage deleted{
      .theme = "Delete", .sentence = "Deleting", .ID = project.GetID(), .Name = project.GetName()};
  printMsg(deleted.record());
  return nullptr;
}

errors::Error mainProjectsDelete() {
  auto client = newTarnValeClientOrPanic();
  console::SetColor("Delete", {32, 1});
  const auto& id = projectsArgs().projectID;
  logging::infof("Deleting project: '{}'", id);
  return projectsDeleteSingle(*client, id, globals().dryRun);
}

CommandRecord projectsDeleteRecord() {
  CommandRecord r;
  r.parent = "projects";
  r.use = "delete <project_id>";
  r.shortDesc =
      "Delete a project from the Platform. WARNING - This completely erases the project and any related data.";
  r.longDesc = "Delete a project from the Platform.\n\nWARNING - completely erases the project and any related data.";
  r.check = checkProjectsDeleteSyntax;
  r.main = mainProjectsDelete;
  return r;
}

const Registration registration(projectsDeleteRecord);

}  // namespace

}  // namespace zv::cmd::projects
