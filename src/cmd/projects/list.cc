#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/projects/projects.h"
#include "lib/logging/logging.h"
#include "lib/text/text.h"
#include "tarnvale/urls.h"

namespace zv::cmd::projects {

namespace {

// A listed project: its id and name in every form.
constexpr FieldList<tarnvale::Project, 2> kListedProjectFields{{{
    {"id", "ID", "ID", [](const tarnvale::Project& p) -> std::string_view { return p.GetID(); }},
    {"name", "Name", "Name", [](const tarnvale::Project& p) -> std::string_view { return p.GetName(); }},
}}};

// A listed project in its forms. The record only points to the project, which
// outlives it: a listing of thousands makes no copies of their texts.
Record projectListInfoMessage(const tarnvale::Project* p) {
  Record r;
  r.jsonText = [p] { return kListedProjectFields.jsonText(*p); };
  r.text = [p] { return kListedProjectFields.text(*p); };
  return r;
}

// The table form of the whole listing.
TableLayout projectInfoMessageList(const std::vector<std::shared_ptr<tarnvale::Project>>& projects) {
  TableLayout t{kListedProjectFields.headers(), {}};
  t.rowLines = true;
  t.rows.reserve(projects.size());
  for (const auto& p : projects) t.rows.push_back(kListedProjectFields.row(*p));
  return t;
}

void populateArgsHolderProjectsList(cli::Command& command, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& a = projectsArgs();
  a.user = configString(argsKey("user"));
  a.name = configString(argsKey("name"));
  a.tags = command.flag("tags")->listValue();
  // The owner becomes a path segment.
  if (!a.user.empty()) {
    if (auto segment = tarnvale::pathSegment(a.user); !segment) rejectArgument(errors::message(segment.error()));
  }
}

errors::Error mainProjectsList() {
  auto client = newTarnValeClientOrPanic();
  setThemeProjectInfoMessage();
  auto user = client->GetCurrentUser();
  const auto& a = projectsArgs();
  const std::string tags = text::join(a.tags, ",");

  // The first listing that applies: an owner's, by name or tags, or the current user's.
  auto projects = [&] {
    if (!a.user.empty()) {
      logging::infof("Listing projects for user: '{}'", a.user);
      return user->GetProjectsByUser(a.user, a.name, tags);
    }
    if (!a.name.empty() || !a.tags.empty()) {
      logging::infof("Listing projects by name or tags: '{} {}'", a.name, tags);
      return user->QueryProjects(a.name, tags);
    }
    logging::infof("Listing projects for current user ({})", user->GetUsername());
    return user->GetProjects();
  }();
  if (!projects) return reportFailure(projects.error(), "Failed to list projects.");

  const auto& listed = *projects;
  printList(
      listed.size(), [&listed](std::size_t i) { return projectListInfoMessage(listed[i].get()); },
      [&listed] { return projectInfoMessageList(listed); });
  keepUntilExit(std::move(*projects));
  return nullptr;
}

CommandRecord projectsListRecord() {
  CommandRecord r;
  r.parent = "projects";
  r.use = "list";
  r.shortDesc = "List the projects accessible to the current user.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args&, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderProjectsList(command, specs);
    return nullptr;
  };
  r.main = mainProjectsList;
  r.untimed = true;
  return r;
}

const Registration registration(projectsListRecord);

}  // namespace

}  // namespace zv::cmd::projects
