/*
 * Changes an existing task. The check copies the settings into the shared holder and tests the
 * batch pair; the main function fetches the task, applies the given values to the local object and
 * sends them with one Update() call. Input files are read before that call, so an unreadable one
 * leaves the platform's task as it was.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/tasks/tasks.h"
#include "lib/logging/logging.h"

namespace zv::cmd::tasks {

namespace {

void checkTasksUpdateSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  checkTaskIDArgument(command, args, specs);
  auto& a = tasksArgs();
  a.name = configString(argsKey("name"));
  a.description = configString(argsKey("description"));
  a.inputsFile = configString(argsKey("inputs_file"));
  a.batchByFile = configString(argsKey("batch_by"));
  a.batchInput = configString(argsKey("batch_input"));
  // Runs last, since it compares the two batch fields filled just above.
  checkBatchPairing(a);
}

errors::Error mainTasksUpdate() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = tasksArgs();
  logging::infof("Updating task: '{}'", a.taskID);
  auto fetched = client->GetCurrentUser()->GetTaskByID(a.taskID);
  if (!fetched) return reportFailure(fetched.error(), naming("Failed to retrieve task", a.taskID));
  // Refers into the fetched result, which therefore has to live until the record is printed.
  auto& task = **fetched;

  // An empty setting means "leave as it is", so this command cannot blank a name or a description.
  if (!a.name.empty()) task.SetName(a.name);
  if (!a.description.empty()) task.SetDescription(a.description);
  if (!a.inputsFile.empty()) {
    tarnvale::RawJSON inputs;
    if (errors::Error err = readInputObject(a.inputsFile, "Error reading inputs file", inputs)) return err;
    task.SetInputs(std::move(inputs));
  }
  // Testing the file alone is enough: checkBatchPairing has made sure that a batch input came with
  // it, and the two are set together.
  if (!a.batchByFile.empty()) {
    tarnvale::RawJSON batchBy;
    if (errors::Error err = readInputObject(a.batchByFile, "Error reading batch_by file", batchBy)) return err;
    task.SetBatchedBy(std::move(batchBy));
    task.SetBatchInput(a.batchInput);
  }

  // A dry run still fetches, reads the files and prints the changed local task; only the sending
  // is skipped.
  if (!globals().dryRun) {
    if (errors::Error err = task.Update()) return reportFailure(err, naming("Failed to update task", a.taskID));
  }
  // The local task with its changes: the platform's answer is not shown.
  printMsg(fromTarnValeTasks(task).record());
  return nullptr;
}

CommandRecord tasksUpdateRecord() {
  CommandRecord r;
  r.parent = "tasks";
  r.use = "update <task_id>";
  r.shortDesc = "Update task details.";
  r.longDesc = "Update task details.\n\n" + updateHelpTail();
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs& specs) -> errors::Error {
    checkTasksUpdateSyntax(command, args, specs);
    return nullptr;
  };
  r.main = mainTasksUpdate;
  return r;
}

const Registration registration(tasksUpdateRecord);

}  // namespace

}  // namespace zv::cmd::tasks
