/*
 * Adds the run command to the tasks group. Its check stores the task ID in the holder that
 * tasksArgs() shares, and its main function hands Task::Run to actOnTask, which fetches the task
 * and, outside a dry run, starts it.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/tasks/tasks.h"
#include "lib/logging/logging.h"

namespace zv::cmd::tasks {

namespace {

errors::Error mainTasksRun() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = tasksArgs().taskID;
  logging::infof("Running task: '{}'", id);
  return actOnTask(*client, "Failed to run task", &tarnvale::Task::Run, "Running task");
}

CommandRecord tasksRunRecord() {
  CommandRecord r;
  r.parent = "tasks";
  r.use = "run <task_id>";
  r.shortDesc = "Run a specified task.";
  r.longDesc = r.shortDesc;
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    // The empty specs make the check skip the flags and take only the positional ID.
    checkTaskIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainTasksRun;
  return r;
}

const Registration registration(tasksRunRecord);

}  // namespace

}  // namespace zv::cmd::tasks
