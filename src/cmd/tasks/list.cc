/*
 * Lists tasks, narrowed by optional status, parent and project filters. The check stage validates
 * what was given and stores it in the shared holder; the main stage turns the non-empty values
 * into filters, collects tasks in a ListPrinter through a callback, and prints them once the query
 * has succeeded.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "cmd/kit/utils.h"
#include "cmd/tasks/tasks.h"
#include "lib/logging/logging.h"

namespace zv::cmd::tasks {

namespace {

// A listed task: its id, name and project, uncoloured in text.
constexpr FieldList<tarnvale::Task, 3> kListedTaskFields{{{
    {"id", "", "ID", [](const tarnvale::Task& t) -> std::string_view { return t.GetID(); }},
    {"name", "", "Name", [](const tarnvale::Task& t) -> std::string_view { return t.GetName(); }},
    {"project", "", "Project", [](const tarnvale::Task& t) -> std::string_view { return t.GetProject(); }},
}}};

// The comparison is exact, so "RUNNING" is accepted while "running" and the empty string are not.
bool isTaskStatus(const std::string& status) {
  for (const char* known : {"DRAFT", "QUEUED", "RUNNING", "COMPLETED", "ABORTED", "FAILED"}) {
    if (status == known) return true;
  }
  return false;
}

void populateArgsHolderTasksList(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = tasksArgs();
  a.project = configString(argsKey("project"));
  a.status = configString(argsKey("status"));
  a.parent = configString(argsKey("parent"));
  if (!a.project.empty()) checkProjectID(a.project);
  // An empty status means no filter, so it is let through before isTaskStatus, which would refuse
  // it.
  if (!a.status.empty() && !isTaskStatus(a.status)) rejectArgument(naming("Invalid status", a.status));
}

errors::Error mainTasksList() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = tasksArgs();
  // Only values that were given become filters: status "RUNNING" and project "ann/rna" without a
  // parent make two pairs, and with nothing given the list stays empty.
  tarnvale::TaskFilters filters;
  if (!a.status.empty()) filters.emplace_back("status", a.status);
  if (!a.parent.empty()) filters.emplace_back("parent", a.parent);
  if (!a.project.empty()) filters.emplace_back("project", a.project);
  logging::infof("Listing tasks");
  // Each task is its own table.
  ListPrinter out;
  // Every form shows a task's id, name and project only.
  tarnvale::TaskListFields fields;
  // The callback below reads only the id, name and project, so anything added to kListedTaskFields
  // must be available without details.
  fields.details = false;
  errors::Error err = client->GetCurrentUser()->GetTasks(
      filters, [&out](const tarnvale::Task& t) { out.add(kListedTaskFields, t); }, fields);
  // A failed query returns before out.print(), so the command ends with the error and not with the
  // closing print of a partial list.
  if (err) return reportFailure(err, "Failed to retrieve tasks.");
  out.print();
  return nullptr;
}

CommandRecord tasksListRecord() {
  CommandRecord r;
  r.parent = "tasks";
  r.use = "list";
  r.shortDesc = "Get a list of tasks that you can access.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    populateArgsHolderTasksList(command, args, specs);
    return nullptr;
  };
  r.main = mainTasksList;
  return r;
}

const Registration registration(tasksListRecord);

}  // namespace

}  // namespace zv::cmd::tasks
