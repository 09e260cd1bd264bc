/*
 * Fetches one project by id and prints its details. The id travels from the check stage to the
 * main stage in the shared holder, and the fetched project is turned into a projectInfoMessage,
 * whose record supplies the output forms.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/projects/projects.h"
#include "lib/logging/logging.h"

namespace zv::cmd::projects {

namespace {

errors::Error checkProjectsGetSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs&) {
  auto& a = projectsArgs();
  a.projectID = projectIDArgument(args);
  checkUsageFormat(command, args, {});
  // The id is checked here, before the main stage creates a client, so a malformed one is dealt
  // with before the project is requested.
  checkProjectID(a.projectID);
  return nullptr;
}

errors::Error mainProjectsGet() {
  auto client = newTarnValeClientOrPanic();
  // These colours belong to the field names of the text form, so they are set before the record is
  // printed.
  setThemeProjectInfoMessage();
  const auto& id = projectsArgs().projectID;
  logging::infof("Getting project: '{}'", id);
  auto project = client->GetCurrentUser()->GetProjectByID(id);
  if (!project) return reportFailure(project.error(), naming("Failed to retrieve project", id));
  printMsg(fromTarnValeProject(**project).record());
  return nullptr;
}

CommandRecord projectsGetRecord() {
  CommandRecord r;
  r.parent = "projects";
  r.use = "get <project_id>";
  r.shortDesc = "Get details of the specified project.";
  r.longDesc =
      "Get details of the specified project. Note that the project_id takes the form of {project_owner}/{project}, "
      "where {project_owner} is the username of the user who created the project and {project} is not the "
      "project's full given name, but its short name.";
  r.check = checkProjectsGetSyntax;
  r.main = mainProjectsGet;
  return r;
}

const Registration registration(projectsGetRecord);

}  // namespace

}  // namespace zv::cmd::projects
