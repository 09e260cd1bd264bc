/*
 * Decodes task records from the platform's JSON and sends the requests that fetch, list, create,
 * change, run and delete tasks. One decoder, decodeTask, serves single and listed tasks alike, its
 * flags choosing what is kept. A restTask holds one taskInfo: the setters write to it, Update
 * builds its body from it, and a successful Run or Abort replaces it whole. A listing reads task
 * after task into one such record.
 */
#include "tarnvale/task.h"

#include "lib/http/http.h"
#include "tarnvale/listed_into.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

namespace {

// The order must match the names in kTaskRecordKeys, as position alone ties a key to its name;
// kTaskKeys stays last, so that it counts them (21).
enum TaskKey : std::size_t {
  kHref, kID, kName, kStatus, kDescription, kProject, kApp, kType, kBatch, kBatchInput, kBatchBy, kCreatedBy,
  kExecutedBy, kStartTime, kEndTime, kExecutionStatus, kPrice, kInputs, kOutputs, kWarnings, kErrors, kTaskKeys
};
// A listing reads thousands of these: one pass over each task's keys.
constexpr RecordKeys<kTaskKeys> kTaskRecordKeys(std::array<std::string_view, kTaskKeys>{
    "href", "id", "name", "status", "description", "project", "app", "type", "batch", "batch_input", "batch_by",
    "created_by", "executed_by", "start_time", "end_time", "execution_status", "price", "inputs", "outputs",
    "warnings", "errors"});

using TaskMembers = RecordMembers<kTaskKeys>;

// Reads a text that counts as held when the answer has it, null aside.
void readHeld(TaskMembers& in, TaskKey key, std::string& field, bool& held) {
  // An empty string still counts as held and is sent back by an update; a missing or null value
  // leaves both the field and the flag as they were.
  if (const auto& value = in.find(key); value && !value->isNull()) {
    held = true;
    decodeValue(*value, field, in.decoder(), kTaskRecordKeys.name(key));
  }
}

// An object kept as it is; with keep false only its type is checked, so
// that a value of the wrong type still fails the decoding.
void readObject(TaskMembers& in, TaskKey key, RawJSON& field, bool keep = true) {
  const auto& value = in.find(key);
  if (!value || value->isNull()) return;
  if (!value->isObject()) {
    in.decoder().typeMismatch(kTaskRecordKeys.name(key), *value, "object");
    return;
  }
  if (keep) decodeValue(*value, field, in.decoder(), kTaskRecordKeys.name(key));
}

// The whole record, or with freeForm false all but the copies of its
// free-form values, and with details false all but its id, name, project
// and errors; what is left out is checked all the same.
void decodeTask(CaseBlindObjectReader& reader, taskInfo& r, bool freeForm, bool details = true) {
  TaskMembers in(reader, kTaskRecordKeys);
  const auto text = [&in, details](TaskKey key, std::string& field) { in.readText(key, field, details); };
  const auto heldText = [&in, details](TaskKey key, std::string& field, bool& held) {
    if (details) {
      readHeld(in, key, field, held);
    } else {
      // The held flag is left alone, so a fresh record read without details keeps it false and an
      // update from it would not send the field.
      in.check(key, json::JSONValue::Kind::String, "string");
    }
  };
  text(kHref, r.Href);
  in.read(kID, r.ID);
  readHeld(in, kName, r.Name, r.HasName);
  text(kStatus, r.Status);
  heldText(kDescription, r.Description, r.HasDescription);
  in.read(kProject, r.Project);
  text(kApp, r.App);
  text(kType, r.Type);
  if (details) {
    in.read(kBatch, r.Batch);
  } else {
    in.check(kBatch, json::JSONValue::Kind::Boolean, "bool");
  }
  heldText(kBatchInput, r.BatchInput, r.HasBatchInput);
  readObject(in, kBatchBy, r.BatchBy, freeForm);
  text(kCreatedBy, r.CreatedBy);
  text(kExecutedBy, r.ExecutedBy);
  text(kStartTime, r.StartTime);
  text(kEndTime, r.EndTime);
  readObject(in, kExecutionStatus, r.ExecutionStatus, freeForm);
  readObject(in, kPrice, r.Price, freeForm);
  readObject(in, kInputs, r.Inputs, freeForm);
  readObject(in, kOutputs, r.Outputs, freeForm);
  // Without the free-form values the warnings are checked as a list only; the entries inside are
  // not looked at.
  if (freeForm) {
    in.read(kWarnings, r.Warnings);
  } else if (const auto& warnings = in.find(kWarnings); warnings && !warnings->isNull() && !warnings->isArray()) {
    in.decoder().typeMismatch("warnings", *warnings, "list");
  }
  in.read(kErrors, r.Errors);
}

// Each emptied where it lies, keeping its room.
template <class... Values>
void clearAll(Values&... values) {
  (values.clear(), ...);
}

// Only what the task holds goes back: a key the platform's answer left out
// is not sent as null, which would wipe it.
std::string editTaskRequest(const taskInfo& info) {
  // Absent and null differ here. A null in the platform's answer is skipped by readObject, so the
  // field stays absent and its key is left out; a null stored by SetInputs or SetBatchedBy is not
  // absent and goes out as null.
  json::ObjectWriter body;
  if (info.HasName) body.text("name", info.Name);
  if (info.HasDescription) body.text("description", info.Description);
  if (!info.Inputs.absent()) body.raw("inputs", info.Inputs);
  if (info.HasBatchInput) body.text("batch_input", info.BatchInput);
  if (!info.BatchBy.absent()) body.raw("batch_by", info.BatchBy);
  return body.finish();
}

}  // namespace

void decodeRecord(CaseBlindObjectReader& in, taskErrorInfo& r) {
  in.read("type", r.Type);
  in.read("message", r.Message);
  in.read("input_id", r.InputID);
  in.read("more_info", r.MoreInfo);
}

void decodeRecord(CaseBlindObjectReader& in, taskInfo& r) { decodeTask(in, r, true); }

void decodeRecord(CaseBlindObjectReader& in, listedTaskInfo& r) { decodeTask(in, r.info, false); }

// readHeld and readObject leave a field alone when its key is missing, so a value not reset here
// would carry over from the task before. A field added to taskInfo has to be added here too.
void clearRecord(taskInfo& r) {
  clearAll(r.Href, r.ID, r.Name, r.Status, r.Description, r.Project, r.App, r.Type, r.BatchInput, r.CreatedBy,
           r.ExecutedBy, r.StartTime, r.EndTime, r.BatchBy, r.ExecutionStatus, r.Price, r.Inputs, r.Outputs,
           r.Warnings, r.Errors);
  r.Batch = false;
  r.HasName = r.HasDescription = r.HasBatchInput = false;
}

namespace {

// A listed task read into a record held elsewhere.
struct listedTaskInto {
  // A reference, so that decoding fills the record inside the restTask that eachTask hands to its
  // callback; that object must outlive this one.
  taskInfo& info;
  TaskListFields fields;
};

void decodeRecord(CaseBlindObjectReader& in, listedTaskInto& r) { decodeTask(in, r.info, false, r.fields.details); }
void clearRecord(listedTaskInto& r) { clearRecord(r.info); }

}  // namespace

// An empty, "." or ".." id fails here, before a request is made. The parts in below are not
// escaped, so they must be ready for a path: with id "t1", {"actions", "run"} gives tasks, t1,
// actions, run.
errors::Result<std::string> restTask::url(const std::vector<std::string>& below) const {
  auto id = pathSegment(info_.ID);
  if (!id) return id.error();
  std::vector<std::string> parts{"tasks", *id};
  parts.insert(parts.end(), below.begin(), below.end());
  return transport_->buildRelativeURL(parts);
}

errors::Error restTask::action(const std::string& name) {
  auto target = url({"actions", name});
  if (!target) return target.error();
  // The answer is decoded into a new record and moved in on success only: a failed request leaves
  // the held record intact, and a successful one drops local changes that were not sent.
  taskInfo fresh;
  if (errors::Error err = transport_->post(*target, emptyPayload(), fresh)) return err;
  info_ = std::move(fresh);
  return nullptr;
}

errors::Error restTask::Delete() {
  auto target = url();
  if (!target) return target.error();
  return transport_->del(*target, Payload::unencodable());
}

std::vector<TaskError> restTask::GetErrors() const {
  std::vector<TaskError> views;
  views.reserve(info_.Errors.size());
  // Each view takes its own copy of the entry, so it stays valid after the record is replaced.
  for (const auto& e : info_.Errors) views.emplace_back(e);
  return views;
}

errors::Error restTask::Reload() {
  auto target = url();
  if (!target) return target.error();
  return reloadFrom(*target);
}

// The flag is set along with the text, so that even an empty one is sent by Update; the name and
// description setters do the same.
void restTask::SetBatchInput(std::string batchInput) {
  info_.BatchInput = std::move(batchInput);
  info_.HasBatchInput = true;
}

// Update leaves out an absent value, so one given by the caller is stored as null to be sent at
// all.
void restTask::SetBatchedBy(RawJSON criteria) {
  info_.BatchBy = criteria.absent() ? RawJSON::null() : std::move(criteria);
}

void restTask::SetDescription(std::string description) {
  info_.Description = std::move(description);
  info_.HasDescription = true;
}

void restTask::SetInputs(RawJSON inputs) { info_.Inputs = inputs.absent() ? RawJSON::null() : std::move(inputs); }

void restTask::SetName(std::string name) {
  info_.Name = std::move(name);
  info_.HasName = true;
}

errors::Error restTask::Update() {
  auto target = url();
  if (!target) return target.error();
  // The body comes from the record as it stands, so editable fields that were read and never
  // changed are sent as well.
  return patchAt(*target, Payload::text(editTaskRequest(info_)));
}

errors::Result<std::shared_ptr<Task>> getTaskByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                  const std::string& id) {
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  taskInfo info;
  auto got = transport->get(transport->buildRelativeURL({"tasks", *segment}), emptyPayload(), info);
  if (!got) return got.error();
  // The task's later requests use the id from the answer, not the one passed in.
  return std::shared_ptr<Task>(std::make_shared<restTask>(std::move(info), transport));
}

namespace {

// Filters that are given but empty yield "tasks/", while none at all yield "tasks". A key listed
// twice is sent twice.
std::string tasksURL(apiServerEndpoint& transport, const std::optional<TaskFilters>& filters) {
  std::string url = transport.buildRelativeURL({"tasks"});
  if (filters) {
    std::string query;
    for (const auto& [key, value] : *filters) {
      query += query.empty() ? "?" : "&";
      query += http::queryEscape(key);
      if (!value.empty()) query += "=" + http::queryEscape(value);
    }
    url += "/" + query;
  }
  return url;
}

}  // namespace

errors::Error eachTask(const std::shared_ptr<apiServerEndpoint>& transport, const std::optional<TaskFilters>& filters,
                       const Listed<Task>& each, TaskListFields fields) {
  // One task object for the whole listing, each task read straight into its
  // record, whose texts are reused from task to task.
  restTask listed(taskInfo{}, transport);
  // Shares its record with listed: what is decoded through into is at once what listed returns, so
  // the lambda ignores its argument and passes listed on. A callback must copy the texts it wants
  // to keep.
  listedTaskInto into{listed.record(), fields};
  return forEachListedInto(*transport, tasksURL(*transport, filters), into,
                           [&listed, &each](listedTaskInto&) { each(listed); });
}

errors::Result<std::shared_ptr<Task>> createTask(const std::shared_ptr<apiServerEndpoint>& transport,
                                                 const NewTask& wanted) {
  // Alphabetical, as every object the platform is sent from a map.
  json::ObjectWriter body;
  body.text("app", wanted.appID);
  // Null criteria are dropped here, unlike in an update, which sends them. The app, inputs and
  // project are written whatever they hold.
  if (!wanted.batchBy.absent() && !wanted.batchBy.isNull()) body.raw("batch_by", wanted.batchBy);
  if (!wanted.batchInput.empty()) body.text("batch_input", wanted.batchInput);
  if (!wanted.description.empty()) body.text("description", wanted.description);
  body.raw("inputs", wanted.inputs);
  if (!wanted.name.empty()) body.text("name", wanted.name);
  body.text("project", wanted.projectID);
  std::string url = transport->buildRelativeURL({"tasks"});
  if (wanted.run) url += "?action=run";
  taskInfo created;
  if (errors::Error err = transport->post(url, Payload::text(body.finish()), created)) return err;
  return std::shared_ptr<Task>(std::make_shared<restTask>(std::move(created), transport));
}

}  // namespace zv::tarnvale
