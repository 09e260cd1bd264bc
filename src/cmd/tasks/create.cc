/*
 * Creates a task, plain or batch, from flags and one or two input files. The check stage validates
 * the values and stores them in the shared holder; the main stage reads the files, then either
 * prints a made-up draft for a dry run or sends the request. The files are read before that split,
 * so a dry run also reports an unreadable inputs or batch_by file. Both paths print a
 * tasksInfoMessage record.
 */
#include <ctime>

#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/validation.h"
#include "cmd/tasks/tasks.h"
#include "lib/logging/logging.h"

namespace zv::cmd::tasks {

namespace {

// Dry runs show this same id every time, as no task exists to supply one.
constexpr const char* kDryRunTaskID = "234edb2d-a866-4828-a7c3-0aa757f911e7";

void checkTasksCreateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  argsFromCommandFlags(command, specs);
  checkUsageFormat(command, args, specs);
  auto& a = tasksArgs();
  a.project = configString(argsKey("project_id"));
  checkProjectID(a.project);
  a.name = configString(argsKey("name"));
  a.description = configString(argsKey("description"));
  a.appID = configString(argsKey("app_id"));
  if (!isValidAppID(a.appID)) rejectArgument(naming("Invalid app ID", a.appID));
  a.batchByFile = configString(argsKey("batch_by"));
  a.batchInput = configString(argsKey("batch_input"));
  // The main stage looks at batchByFile alone to choose between a plain and a batch task, so the
  // pairing with batchInput is checked here.
  checkBatchPairing(a);
  a.inputsFile = configString(argsKey("inputs_file"));
  // Only the exact text "true" starts the task at once; "yes", "True" or an empty value leave it
  // unstarted.
  a.runNow = configString(argsKey("run_now")) == "true";
  if (a.inputsFile.empty()) rejectArgument("Must provide filename that contains inputs definition for task.");
}

// The local time as RFC 3339 with its offset, "Z" for UTC.
std::string nowRFC3339() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // The stamp takes 19 characters and the offset 5, so both fit with their terminating null.
  char stamp[32], offset[8];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  std::strftime(offset, sizeof offset, "%z", &local);
  const std::string zone = offset;
  if (zone == "+0000" || zone.size() != 5) return std::string(stamp) + "Z";
  // strftime writes the offset without a colon, which RFC 3339 requires: "+0530" is split after
  // three characters and becomes "+05:30".
  return std::string(stamp) + zone.substr(0, 3) + ":" + zone.substr(3);
}

// The creator is taken from the project id: for "ann/rna" the slash is at 3, so the result is
// "ann". Without a slash, find gives npos and the whole id is used.
tasksInfoMessage dryRunTask(const tasksArgsHolder& a, tarnvale::RawJSON inputs, tarnvale::RawJSON batchBy) {
  return {.ID = kDryRunTaskID,
          .Name = a.name,
          .Status = "DRAFT",
          .Description = a.description,
          .Project = a.project,
          .AppID = a.appID,
          .Type = "v2",
          .Batch = false,
          .BatchInput = a.batchInput,
          .BatchBy = std::move(batchBy),
          .CreatedBy = a.project.substr(0, a.project.find('/')),
          .StartTime = nowRFC3339(),
          .Inputs = std::move(inputs)};
}

errors::Error mainTasksCreate() {
  auto client = newTarnValeClientOrPanic();
  auto user = client->GetCurrentUser();
  const auto& a = tasksArgs();

  tarnvale::RawJSON inputs, batchBy;
  if (errors::Error err = readInputObject(a.inputsFile, "Error reading inputs file", inputs)) return err;
  // Without a batch_by file, batchBy stays as constructed and the plain call below does not use
  // it.
  if (!a.batchByFile.empty()) {
    if (errors::Error err = readInputObject(a.batchByFile, "Error reading batch_by file", batchBy)) return err;
  }
  if (globals().dryRun) {
    printMsg(dryRunTask(a, std::move(inputs), std::move(batchBy)).record());
    return nullptr;
  }

  logging::infof("Creating task in project: '{}'", a.project);
  // Both calls receive runNow, so one request covers creating the task and, if asked, starting it.
  auto task = a.batchByFile.empty()
                  ? user->CreateTaskAndRun(a.name, a.appID, a.project, a.description, inputs, a.runNow)
                  : user->CreateBatchTaskAndRun(a.name, a.appID, a.project, a.description, inputs, a.batchInput,
                                                batchBy, a.runNow);
  if (!task) return reportFailure(task.error(), "Failed to create new task.");
  printMsg(fromTarnValeTasks(**task).record());
  return nullptr;
}

CommandRecord tasksCreateRecord() {
  CommandRecord r;
  r.parent = "tasks";
  r.use = "create";
  r.shortDesc = "Create a new task.";
  r.longDesc =
      "Create a new task.\n\n"
      "The project_id takes the form of {project_owner}/{project}, where {project_owner} is the username of the user "
      "who created the project and {project} is not the project's full given name, but its short name.\n\n"
      "The app_id is formatted as: {project_owner}/{project}/{app_short_name}/{revision_number}.\n\n" +
      updateHelpTail();
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    checkTasksCreateSyntax(command, args, specs);
    return nullptr;
  };
  r.main = mainTasksCreate;
  return r;
}

const Registration registration(tasksCreateRecord);

}  // namespace

}  // namespace zv::cmd::tasks
