/*
 * Deletes one task: the check stage validates the task id argument, and the main stage passes
 * Task::Delete to actOnTask, which carries it out.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/tasks/tasks.h"
#include "lib/logging/logging.h"

namespace zv::cmd::tasks {

namespace {

errors::Error mainTasksDelete() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = tasksArgs().taskID;
  logging::infof("Deleting task: '{}'", id);
  return actOnTask(*client, "Failed to delete task", &tarnvale::Task::Delete, "Deleted task");
}

CommandRecord tasksDeleteRecord() {
  CommandRecord r;
  r.parent = "tasks";
  r.use = "delete <task_id>";
  r.shortDesc = "Delete a task.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    // No flag specs are handed on, so the argument check works from the command and its positional
    // arguments.
    checkTaskIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainTasksDelete;
  return r;
}

const Registration registration(tasksDeleteRecord);

}  // namespace

}  // namespace zv::cmd::tasks
