/*
 * Holds what the commands on a single task share. A command's check fills the one holder behind
 * tasksArgs(), and its main function reads the holder later, so the check has to run first. A
 * fetched task is copied by fromTarnValeTasks into a plain message, whose record() offers it as
 * JSON, text or a table. Commands that only trigger an action on a task go through actOnTask
 * instead and print one line.
 */
#include "cmd/tasks/tasks.h"

#include "cmd/kit/globals.h"
#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/utils.h"
#include "lib/console/console.h"
#include "tarnvale/urls.h"

namespace zv::cmd::tasks {

// The holder is built on the first call and lives until the program ends, so references to it or
// to its strings stay valid between check and main.
tasksArgsHolder& tasksArgs() {
  static tasksArgsHolder holder;
  return holder;
}

void checkTaskIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs) {
  // With empty specs no flags are taken in; run calls it this way, while update passes its own
  // specs.
  if (!specs.empty()) argsFromCommandFlags(command, specs);
  auto& a = tasksArgs();
  a.taskID = positionalIDArgument(command, args, specs);
  // The segment itself is dropped: the call only tests whether the ID fits into a URL path, and
  // the ID stays stored as it was given.
  if (auto segment = tarnvale::pathSegment(a.taskID); !segment) rejectArgument(errors::message(segment.error()));
}

void checkBatchPairing(const tasksArgsHolder& a) {
  // Unequal emptiness means that just one of the two was given. A file "by.json" without an input
  // compares false with true and is refused; both empty or both set compare equal and pass.
  if (a.batchByFile.empty() != a.batchInput.empty()) rejectArgument("Must enter batch_by and batch_input.");
}

// Each of the three forms is a closure with its own copy of the message, so the record stays
// usable after the message is gone. A form is built only when its closure is called.
Record tasksInfoMessage::record() const {
  Record r;
  r.jsonText = [m = *this] {
    json::ObjectWriter j(globals().debug ? 2 : -1);
    // These fields, "batch" and "created_by" are written even when empty; the others below are
    // left out. A task that has not started thus has no "start_time" key, but may show an empty
    // "project".
    j.text("id", m.ID).text("name", m.Name).text("status", m.Status).text("description", m.Description);
    j.text("project", m.Project).text("app", m.AppID).text("type", m.Type).boolean("batch", m.Batch);
    if (!m.BatchInput.empty()) j.text("batch_input", m.BatchInput);
    if (!m.BatchBy.isEmpty()) j.raw("batch_by", m.BatchBy);
    j.text("created_by", m.CreatedBy);
    if (!m.ExecutedBy.empty()) j.text("executed_by", m.ExecutedBy);
    if (!m.StartTime.empty()) j.text("start_time", m.StartTime);
    if (!m.EndTime.empty()) j.text("end_time", m.EndTime);
    if (!m.ExecutionStatus.isEmpty()) j.raw("execution_status", m.ExecutionStatus);
    if (!m.Price.isEmpty()) j.raw("price", m.Price);
    if (!m.Inputs.isEmpty()) j.raw("inputs", m.Inputs);
    if (!m.Outputs.isEmpty()) j.raw("outputs", m.Outputs);
    if (!m.Errors.empty()) {
      std::vector<tarnvale::RawJSON> errors;
      for (const auto& e : m.Errors) {
        // Each error gets a writer of its own, because the array below takes finished JSON values.
        json::ObjectWriter one;
        one.text("type", e.Type).text("message", e.Message).text("input_id", e.InputID);
        if (!e.MoreInfo.empty()) one.text("more_info", e.MoreInfo);
        errors.push_back(one.finishRaw());
      }
      j.array("errors", errors);
    }
    if (!m.Warnings.empty()) j.array("warnings", m.Warnings);
    return j.finish();
  };
  // Text and table carry the same eleven values in the same order. Batch details, price, inputs,
  // outputs, errors and warnings appear in the JSON form alone.
  r.text = [m = *this] {
    return quotedFields({{"", m.ID},
                         {"", m.Name},
                         {"", m.Status},
                         {"", m.Description},
                         {"", m.Project},
                         {"", m.AppID},
                         {"", m.Type},
                         {"", m.CreatedBy},
                         {"", m.ExecutedBy},
                         {"", m.StartTime},
                         {"", m.EndTime}});
  };
  r.table = [m = *this] {
    // One row under one header: both lists must keep the same length and order, or values end up
    // under the wrong title.
    TableLayout t{{"ID", "Name", "Status", "Description", "Project", "AppID", "Type", "Created by", "Executed by",
                   "Start time", "End time"},
                  {{m.ID, m.Name, m.Status, m.Description, m.Project, m.AppID, m.Type, m.CreatedBy, m.ExecutedBy,
                    m.StartTime, m.EndTime}}};
    t.rowLines = true;
    return t;
  };
  return r;
}

tasksInfoMessage fromTarnValeTasks(const tarnvale::Task& t) {
  // Designated initializers have to follow the order in which the struct declares its fields, so a
  // new field goes at the matching place in both.
  tasksInfoMessage m{.ID = t.GetID(),
                     .Name = t.GetName(),
                     .Status = t.GetStatus(),
                     .Description = t.GetDescription(),
                     .Project = t.GetProject(),
                     .AppID = t.GetAppID(),
                     .Type = t.GetType(),
                     .Batch = t.IsBatched(),
                     .BatchInput = t.GetBatchInput(),
                     .BatchBy = t.GetBatchedBy(),
                     .CreatedBy = t.GetCreatedBy(),
                     .ExecutedBy = t.GetExecutedBy(),
                     .StartTime = t.GetStartTime(),
                     .EndTime = t.GetEndTime(),
                     .ExecutionStatus = t.GetExecutionStatus(),
                     .Price = t.GetPrice(),
                     .Inputs = t.GetInputs(),
                     .Outputs = t.GetOutputs(),
                     .Errors = {},
                     .Warnings = t.GetWarnings()};
  // The four values are matched to taskErrorMessage by position. All are strings, so a swapped
  // pair could compile and mislabel the output.
  for (const auto& e : t.GetErrors()) m.Errors.push_back({e.GetType(), e.GetMessage(), e.GetInputID(), e.GetMoreInfo()});
  return m;
}

errors::Error actOnTask(tarnvale::Client& client, const std::string& failure, errors::Error (tarnvale::Task::*action)(),
                        const std::string& done) {
  const auto& id = tasksArgs().taskID;
  // The task is fetched in a dry run too, so an ID that cannot be retrieved is reported there as
  // well.
  auto task = client.GetCurrentUser()->GetTaskByID(id);
  if (!task) return reportFailure(task.error(), naming("Failed to retrieve task", id));
  if (!globals().dryRun) {
    // The first star opens the result, the second reaches the task, and the member pointer is then
    // called on it. For run this amounts to calling Run() on the fetched task.
    if (errors::Error err = ((**task).*action)()) return reportFailure(err, naming(failure, id));
  }
  // Reached after a successful action and after a dry run alike. For run and the ID "abc" the line
  // reads "Running task abc".
  console::Println(done + " " + console::sanitize(id));
  return nullptr;
}

std::string updateHelpTail() {
  return "You can set the value for inputs_file if you want to describe the inputs in a JSON file. If you do not set "
         "the value, the command expects inputs description from stdin.\n\n"
         "Similarly, if you are performing a batch task, you can set the value for batch_criteria_file if you want to "
         "describe batch criteria in a JSON file. If you do not set the value, the command expects a batch criteria "
         "description from stdin.";
}

errors::Error readInputObject(const std::string& file, const std::string& what, tarnvale::RawJSON& out) {
  auto read = readRawJSONObjectFromFile(file);
  if (!read) return reportFailure(read.error(), what + " `" + file + "`");
  // The output is assigned only on success; after a failure the caller's value is unchanged.
  out = std::move(*read);
  return nullptr;
}

namespace {

// The run and update commands name "tasks" as their parent, so this name must stay equal to
// theirs.
CommandRecord tasksRecord() { return groupRecord("tasks", "Manage tasks on the Platform."); }

const Registration registration(tasksRecord);

}  // namespace

}  // namespace zv::cmd::tasks
