/*
 * Lists projects through one of three queries, chosen by which arguments are set. The check stage
 * fills the shared holder; the main stage hands the chosen query a callback that adds each project
 * to a ListPrinter, and prints the list once the query has ended without error.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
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

void populateArgsHolderProjectsList(cli::Command& command, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  auto& a = projectsArgs();
  a.user = configString(argsKey("user"));
  a.name = configString(argsKey("name"));
  // Tags are a list, so they are read from the flag itself and not through configString, which
  // yields a single string.
  a.tags = command.flag("tags")->listValue();
  // The owner becomes a path segment.
  if (!a.user.empty()) {
    // The segment is built only to see whether it can be; its value is dropped and the holder
    // keeps the owner as typed.
    if (auto segment = tarnvale::pathSegment(a.user); !segment) rejectArgument(errors::message(segment.error()));
  }
}

errors::Error mainProjectsList() {
  auto client = newTarnValeClientOrPanic();
  setThemeProjectInfoMessage();
  auto user = client->GetCurrentUser();
  const auto& a = projectsArgs();
  const std::string tags = text::join(a.tags, ",");

  ListPrinter out(kListedProjectFields.table(true));
  // The callback holds out by reference, so out has to live until the query below has returned.
  const tarnvale::Listed<tarnvale::Project> each = [&out](const tarnvale::Project& p) {
    out.add(kListedProjectFields, p);
  };
  // The first listing that applies: an owner's, by name or tags, or the current user's.
  errors::Error err = [&] {
    // The owner is tested first because this query also takes the name and tags. With user "ann"
    // and name "x", both go into GetProjectsByUser and QueryProjects is not reached.
    if (!a.user.empty()) {
      logging::infof("Listing projects for user: '{}'", a.user);
      return user->GetProjectsByUser(a.user, a.name, tags, each);
    }
    // Either filter is enough: with tags {"a", "b"} and no name, the query gets an empty name and
    // "a,b".
    if (!a.name.empty() || !a.tags.empty()) {
      logging::infof("Listing projects by name or tags: '{} {}'", a.name, tags);
      return user->QueryProjects(a.name, tags, each);
    }
    logging::infof("Listing projects for current user ({})", user->GetUsername());
    return user->GetProjects(each);
  }();
  if (err) return reportFailure(err, "Failed to list projects.");
  out.print();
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
