// What the tasks commands share: their argument holder, the record of one
// task and the checks of a task ID and of the batch flags.
#pragma once

#include <string>
#include <vector>

#include "cmd/kit/flags.h"
#include "cmd/kit/records.h"
#include "lib/cli/command.h"
#include "tarnvale/client.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/task.h"

namespace zv::cmd::tasks {

struct tasksArgsHolder {
  std::string taskID;
  std::string name;
  std::string project;
  std::string status;
  std::string parent;
  std::string description;
  std::string appID;
  std::string inputsFile;
  std::string batchByFile;
  std::string batchInput;
  bool inputsOnly = false;
  bool runNow = false;
};

tasksArgsHolder& tasksArgs();

// The task ID from the first positional argument alone (a task configured
// under args.task does not count), refused when it cannot be a path segment.
void checkTaskIDArgument(cli::Command& command, const cli::Args& args, const FlagSpecs& specs);
// A batch-by file goes with a batch input and the other way round.
void checkBatchPairing(const tasksArgsHolder& a);

struct taskErrorMessage {
  std::string Type;
  std::string Message;
  std::string InputID;
  std::string MoreInfo;  // left out of JSON when empty
};

struct tasksInfoMessage {
  std::string ID{};
  std::string Name{};
  std::string Status{};
  std::string Description{};
  std::string Project{};
  std::string AppID{};
  std::string Type{};
  bool Batch = false;
  std::string BatchInput{};
  tarnvale::RawJSON BatchBy{};
  std::string CreatedBy{};
  std::string ExecutedBy{};
  std::string StartTime{};
  std::string EndTime{};
  tarnvale::RawJSON ExecutionStatus{};
  tarnvale::RawJSON Price{};
  tarnvale::RawJSON Inputs{};
  tarnvale::RawJSON Outputs{};
  std::vector<taskErrorMessage> Errors{};
  std::vector<tarnvale::RawJSON> Warnings{};

  Record record() const;
};

tasksInfoMessage fromTarnValeTasks(const tarnvale::Task& t);

// The last two paragraphs of the create and update help: the input files.
std::string updateHelpTail();

// Fetches the task of the argument, then, unless dryrun, runs the action on
// it; prints "<done> <id>" as a plain line in every output form.
errors::Error actOnTask(tarnvale::Client& client, const std::string& failure, errors::Error (tarnvale::Task::*action)(),
                        const std::string& done);

// Reads the named file's JSON object; on failure reports "<what> `<file>`"
// with the cause and gives the exitStatus(1) error.
errors::Error readInputObject(const std::string& file, const std::string& what, tarnvale::RawJSON& out);

}  // namespace zv::cmd::tasks
