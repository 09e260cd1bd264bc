/*
 * Aborts one task: the check stage validates the task id argument, and the main stage leaves the
 * request and its outcome to actOnTask.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/tasks/tasks.h"
#include "lib/logging/logging.h"

namespace zv::cmd::tasks {

namespace {

errors::Error mainTasksAbort() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = tasksArgs().taskID;
  logging::infof("Aborting task: '{}'", id);
  // actOnTask is given the Task method to call as a member pointer, with the sentences for failure
  // and success; the id above serves the log line.
  return actOnTask(*client, "Failed to abort task", &tarnvale::Task::Abort, "Aborted task");
}

CommandRecord tasksAbortRecord() {
  CommandRecord r;
  r.parent = "tasks";
  r.use = "abort <task_id>";
  r.shortDesc = "Abort a task.";
  r.longDesc = "Abort the specified task. Only a task whose status is either \"RUNNING\" or \"QUEUED\" may be aborted.";
  r.check = [](cli::Command& command, const cli::Args& args, const FlagSpecs&) -> errors::Error {
    checkTaskIDArgument(command, args, {});
    return nullptr;
  };
  r.main = mainTasksAbort;
  return r;
}

const Registration registration(tasksAbortRecord);

}  // namespace

}  // namespace zv::cmd::tasks
