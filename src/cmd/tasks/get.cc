/*
 * Fetches one task and prints either its full details or its inputs alone. The check stage stores
 * the task id and the inputs_only choice in the shared holder, and the main stage picks the
 * message to print after the fetch. Both kinds of message go through printMsg, which sees only the
 * output form of the run.
 */
#include "cmd/kit/client.h"
#include "cmd/kit/config.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/tasks/tasks.h"
#include "lib/logging/logging.h"

namespace zv::cmd::tasks {

namespace {

// The inputs object alone: it has a JSON form only, the other forms give a notice.
class inputsInfoMsg final : public Message {
 public:
  explicit inputsInfoMsg(tarnvale::RawJSON inputs) : inputs_(std::move(inputs)) {}

  std::string JSON() const override {
    std::string out;
    // The debug switch selects an indent of 2, in keeping with marshalMsg, which also indents only
    // in debug runs.
    inputs_.appendTo(out, globals().debug ? 2 : -1, 0);
    return out;
  }
  std::string String() const override {
    return "Cannot print inputs only info with this output. Use: `--output json`.";
  }
  std::string Table() const override { return String(); }

 private:
  tarnvale::RawJSON inputs_;
};

errors::Error checkTasksGetSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  checkTaskIDArgument(command, args, specs);
  // Only the exact text "true" selects the inputs alone; other values, the empty one included,
  // give the full details.
  tasksArgs().inputsOnly = configString(argsKey("inputs_only")) == "true";
  return nullptr;
}

errors::Error mainTasksGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& a = tasksArgs();
  logging::infof("Getting task: '{}'", a.taskID);
  auto task = client->GetCurrentUser()->GetTaskByID(a.taskID);
  if (!task) return reportFailure(task.error(), naming("Failed to retrieve task", a.taskID));
  if (a.inputsOnly) {
    // The message takes over the inputs and lives until printMsg returns, so no named object is
    // needed.
    printMsg(inputsInfoMsg((*task)->GetInputs()));
  } else {
    printMsg(fromTarnValeTasks(**task).record());
  }
  return nullptr;
}

CommandRecord tasksGetRecord() {
  CommandRecord r;
  r.parent = "tasks";
  r.use = "get <task_id>";
  r.shortDesc = "Get the details of the specified task.";
  r.longDesc = r.shortDesc;
  r.check = checkTasksGetSyntax;
  r.main = mainTasksGet;
  return r;
}

const Registration registration(tasksGetRecord);

}  // namespace

}  // namespace zv::cmd::tasks
