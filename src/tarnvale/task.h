// A task: an app run with a set of inputs inside a project, alone or as a
// batch that the platform splits into child tasks along one input. Setters
// change the local record only; Update sends the editable fields, Run, Abort
// and Reload replace the record with the platform's answer.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/errors/errors.h"
#include "tarnvale/decode.h"
#include "tarnvale/endpoint.h"
#include "tarnvale/rawjson.h"
#include "tarnvale/resource.h"

namespace zv::tarnvale {

struct taskErrorInfo {
  std::string Type;
  std::string Message;
  std::string InputID;
  std::string MoreInfo;

  bool operator==(const taskErrorInfo&) const = default;
};

struct taskInfo {
  std::string Href;
  std::string ID;
  std::string Name;
  std::string Status;
  std::string Description;
  std::string Project;
  std::string App;
  std::string Type;
  bool Batch = false;
  std::string BatchInput;
  RawJSON BatchBy;
  std::string CreatedBy;
  std::string ExecutedBy;
  std::string StartTime;  // as sent, not parsed
  std::string EndTime;
  RawJSON ExecutionStatus;
  RawJSON Price;
  RawJSON Inputs;
  RawJSON Outputs;
  std::vector<RawJSON> Warnings;
  std::vector<taskErrorInfo> Errors;
  // Whether the answer held these editable texts (or a setter set them): an
  // update sends back only what the task holds, so that a field the answer
  // left out is not wiped.
  bool HasName = false;
  bool HasDescription = false;
  bool HasBatchInput = false;

  bool operator==(const taskInfo&) const = default;
};

// A task as a listing hands it over: every field but the free-form values
// (batch criteria, execution status, price, inputs, outputs, warnings), which
// no listing shows and which are only checked for their type. A task fetched
// on its own holds them.
struct listedTaskInfo {
  taskInfo info;
};

void decodeRecord(CaseBlindObjectReader& in, taskErrorInfo& r);
void decodeRecord(CaseBlindObjectReader& in, taskInfo& r);
void decodeRecord(CaseBlindObjectReader& in, listedTaskInfo& r);
// The record's values become those of a fresh record; its texts keep their
// room, for a listing that reads every task into one record.
void clearRecord(taskInfo& r);

// One entry of a task's errors; no requests.
class TaskError {
 public:
  explicit TaskError(taskErrorInfo info) : info_(std::move(info)) {}
  const std::string& GetInputID() const { return info_.InputID; }
  const std::string& GetMessage() const { return info_.Message; }
  const std::string& GetMoreInfo() const { return info_.MoreInfo; }
  const std::string& GetType() const { return info_.Type; }

 private:
  taskErrorInfo info_;
};

class Task {
 public:
  virtual ~Task() = default;

  // POST tasks/{id}/actions/abort; the record becomes the answer.
  virtual errors::Error Abort() = 0;
  // DELETE tasks/{id} without a body.
  virtual errors::Error Delete() = 0;
  virtual const std::string& GetAppID() const = 0;
  virtual const std::string& GetBatchInput() const = 0;
  virtual const RawJSON& GetBatchedBy() const = 0;
  virtual const std::string& GetCreatedBy() const = 0;
  virtual const std::string& GetDescription() const = 0;
  virtual const std::string& GetEndTime() const = 0;
  // One view per entry, in the record's order.
  virtual std::vector<TaskError> GetErrors() const = 0;
  virtual const std::string& GetExecutedBy() const = 0;
  virtual const RawJSON& GetExecutionStatus() const = 0;
  virtual const std::string& GetHref() const = 0;
  virtual const std::string& GetID() const = 0;
  virtual const RawJSON& GetInputs() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual const RawJSON& GetOutputs() const = 0;
  virtual const RawJSON& GetPrice() const = 0;
  virtual const std::string& GetProject() const = 0;
  virtual const std::string& GetStartTime() const = 0;
  virtual const std::string& GetStatus() const = 0;
  virtual const std::string& GetType() const = 0;
  virtual const std::vector<RawJSON>& GetWarnings() const = 0;
  virtual bool IsBatched() const = 0;
  // GET tasks/{id}; the record becomes the answer.
  virtual errors::Error Reload() = 0;
  // POST tasks/{id}/actions/run; the record becomes the answer.
  virtual errors::Error Run() = 0;
  virtual errors::Error Save() = 0;
  virtual void SetBatchInput(std::string batchInput) = 0;
  // An absent value is set as null.
  virtual void SetBatchedBy(RawJSON criteria) = 0;
  virtual void SetDescription(std::string description) = 0;
  // An absent value is set as null.
  virtual void SetInputs(RawJSON inputs) = 0;
  virtual void SetName(std::string name) = 0;
  // PATCH tasks/{id} with name, description, inputs, batch_input and
  // batch_by, each only when the task holds it; the record is not refreshed.
  virtual errors::Error Update() = 0;
};

class restTask final : public Task, public Resource<taskInfo> {
 public:
  restTask(taskInfo info, std::shared_ptr<apiServerEndpoint> transport)
      : Resource(std::move(info), std::move(transport)) {}

  // The object's own record, for a listing that reads each task straight into it.
  taskInfo& record() { return info_; }

  errors::Error Abort() override { return action("abort"); }
  errors::Error Delete() override;
  const std::string& GetAppID() const override { return info_.App; }
  const std::string& GetBatchInput() const override { return info_.BatchInput; }
  const RawJSON& GetBatchedBy() const override { return info_.BatchBy; }
  const std::string& GetCreatedBy() const override { return info_.CreatedBy; }
  const std::string& GetDescription() const override { return info_.Description; }
  const std::string& GetEndTime() const override { return info_.EndTime; }
  std::vector<TaskError> GetErrors() const override;
  const std::string& GetExecutedBy() const override { return info_.ExecutedBy; }
  const RawJSON& GetExecutionStatus() const override { return info_.ExecutionStatus; }
  const std::string& GetHref() const override { return info_.Href; }
  const std::string& GetID() const override { return info_.ID; }
  const RawJSON& GetInputs() const override { return info_.Inputs; }
  const std::string& GetName() const override { return info_.Name; }
  const RawJSON& GetOutputs() const override { return info_.Outputs; }
  const RawJSON& GetPrice() const override { return info_.Price; }
  const std::string& GetProject() const override { return info_.Project; }
  const std::string& GetStartTime() const override { return info_.StartTime; }
  const std::string& GetStatus() const override { return info_.Status; }
  const std::string& GetType() const override { return info_.Type; }
  const std::vector<RawJSON>& GetWarnings() const override { return info_.Warnings; }
  bool IsBatched() const override { return info_.Batch; }
  errors::Error Reload() override;
  errors::Error Run() override { return action("run"); }
  errors::Error Save() override { return Update(); }
  void SetBatchInput(std::string batchInput) override;
  void SetBatchedBy(RawJSON criteria) override;
  void SetDescription(std::string description) override;
  void SetInputs(RawJSON inputs) override;
  void SetName(std::string name) override;
  errors::Error Update() override;

 private:
  // tasks/{id} and the further parts.
  errors::Result<std::string> url(const std::vector<std::string>& below = {}) const;
  errors::Error action(const std::string& name);
};

// The filters of a task listing, in the order they go into the query.
using TaskFilters = std::vector<std::pair<std::string, std::string>>;

// GET tasks/{id}.
errors::Result<std::shared_ptr<Task>> getTaskByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                  const std::string& id);
// What a task listing reads of each task beyond its id, name and project,
// which every form shows: a listing leaves out what its form does not show.
struct TaskListFields {
  // The task's other texts, flag and errors: without them a listed task
  // holds only its id, name and project, and the rest is checked for its
  // type all the same.
  bool details = true;
};

// GET tasks without filters, else tasks/ and the query ("?k=v&k2", a key
// alone for an empty value); every page, each task handed over as its page
// is decoded, without its free-form values (see listedTaskInfo) and with what fields asks for;
// the task handed over is valid for the call only.
errors::Error eachTask(const std::shared_ptr<apiServerEndpoint>& transport, const std::optional<TaskFilters>& filters,
                       const Listed<Task>& each, TaskListFields fields = {});

// What a new task is made of. Empty texts are left out of the request, and
// batch criteria when absent (or null).
struct NewTask {
  std::string name{};
  std::string appID{};
  std::string projectID{};
  std::string description{};
  RawJSON inputs{};  // sent as null when absent
  std::string batchInput{};
  RawJSON batchBy{};
  bool run = false;
};
// POST tasks (tasks?action=run to run it at once) with the creation body,
// whose keys are in alphabetical order.
errors::Result<std::shared_ptr<Task>> createTask(const std::shared_ptr<apiServerEndpoint>& transport,
                                                 const NewTask& wanted);

}  // namespace zv::tarnvale
