#include "tarnvale/task.h"

#include "lib/http/http.h"
#include "tarnvale/urls.h"

namespace zv::tarnvale {

namespace {

// Reads a text that counts as held when the answer has it, null aside.
void readHeld(ObjectReader& in, std::string_view key, std::string& field, bool& held) {
  if (auto value = in.find(key); value && !value->isNull()) {
    held = true;
    decodeValue(*value, field, in.decoder(), key);
  }
}

// An object kept as it is; with keep false only its type is checked, so
// that a value of the wrong type still fails the decoding.
void readObject(ObjectReader& in, std::string_view key, RawJSON& field, bool keep = true) {
  auto value = in.find(key);
  if (!value || value->isNull()) return;
  if (!value->isObject()) {
    in.decoder().typeMismatch(key, *value, "object");
    return;
  }
  if (keep) decodeValue(*value, field, in.decoder(), key);
}

// The whole record, or with freeForm false all but the copies of its
// free-form values, which are checked all the same.
void decodeTask(ObjectReader& in, taskInfo& r, bool freeForm) {
  in.read("href", r.Href);
  in.read("id", r.ID);
  readHeld(in, "name", r.Name, r.HasName);
  in.read("status", r.Status);
  readHeld(in, "description", r.Description, r.HasDescription);
  in.read("project", r.Project);
  in.read("app", r.App);
  in.read("type", r.Type);
  in.read("batch", r.Batch);
  readHeld(in, "batch_input", r.BatchInput, r.HasBatchInput);
  readObject(in, "batch_by", r.BatchBy, freeForm);
  in.read("created_by", r.CreatedBy);
  in.read("executed_by", r.ExecutedBy);
  in.read("start_time", r.StartTime);
  in.read("end_time", r.EndTime);
  readObject(in, "execution_status", r.ExecutionStatus, freeForm);
  readObject(in, "price", r.Price, freeForm);
  readObject(in, "inputs", r.Inputs, freeForm);
  readObject(in, "outputs", r.Outputs, freeForm);
  if (freeForm) {
    in.read("warnings", r.Warnings);
  } else if (auto warnings = in.find("warnings"); warnings && !warnings->isNull() && !warnings->isArray()) {
    in.decoder().typeMismatch("warnings", *warnings, "list");
  }
  in.read("errors", r.Errors);
}

// Only what the task holds goes back: a key the platform's answer left out
// is not sent as null, which would wipe it.
std::string editTaskRequest(const taskInfo& info) {
  JSONObjectWriter body;
  if (info.HasName) body.text("name", info.Name);
  if (info.HasDescription) body.text("description", info.Description);
  if (!info.Inputs.absent()) body.raw("inputs", info.Inputs);
  if (info.HasBatchInput) body.text("batch_input", info.BatchInput);
  if (!info.BatchBy.absent()) body.raw("batch_by", info.BatchBy);
  return body.finish();
}

}  // namespace

void decodeRecord(ObjectReader& in, taskErrorInfo& r) {
  in.read("type", r.Type);
  in.read("message", r.Message);
  in.read("input_id", r.InputID);
  in.read("more_info", r.MoreInfo);
}

void decodeRecord(ObjectReader& in, taskInfo& r) { decodeTask(in, r, true); }

void decodeRecord(ObjectReader& in, listedTaskInfo& r) { decodeTask(in, r.info, false); }

errors::Result<std::string> task::url(const std::vector<std::string>& below) const {
  auto id = pathSegment(info_.ID);
  if (!id) return id.error();
  std::vector<std::string> parts{"tasks", *id};
  parts.insert(parts.end(), below.begin(), below.end());
  return transport_->buildRelativeURL(parts);
}

errors::Error task::action(const std::string& name) {
  auto target = url({"actions", name});
  if (!target) return target.error();
  taskInfo fresh;
  if (errors::Error err = transport_->post(*target, emptyPayload(), fresh)) return err;
  info_ = std::move(fresh);
  return nullptr;
}

errors::Error task::Delete() {
  auto target = url();
  if (!target) return target.error();
  return transport_->del(*target, Payload::unencodable());
}

std::vector<TaskError> task::GetErrors() const {
  std::vector<TaskError> views;
  views.reserve(info_.Errors.size());
  for (const auto& e : info_.Errors) views.emplace_back(e);
  return views;
}

errors::Error task::Reload() {
  auto target = url();
  if (!target) return target.error();
  return reloadFrom(*target);
}

void task::SetBatchInput(std::string batchInput) {
  info_.BatchInput = std::move(batchInput);
  info_.HasBatchInput = true;
}

void task::SetBatchedBy(RawJSON criteria) { info_.BatchBy = criteria.absent() ? RawJSON::null() : std::move(criteria); }

void task::SetDescription(std::string description) {
  info_.Description = std::move(description);
  info_.HasDescription = true;
}

void task::SetInputs(RawJSON inputs) { info_.Inputs = inputs.absent() ? RawJSON::null() : std::move(inputs); }

void task::SetName(std::string name) {
  info_.Name = std::move(name);
  info_.HasName = true;
}

errors::Error task::Update() {
  auto target = url();
  if (!target) return target.error();
  return patchAt(*target, Payload::text(editTaskRequest(info_)));
}

errors::Result<std::shared_ptr<Task>> getTaskByID(const std::shared_ptr<apiServerEndpoint>& transport,
                                                  const std::string& id) {
  auto segment = pathSegment(id);
  if (!segment) return segment.error();
  taskInfo info;
  auto got = transport->get(transport->buildRelativeURL({"tasks", *segment}), emptyPayload(), info);
  if (!got) return got.error();
  return std::shared_ptr<Task>(std::make_shared<task>(std::move(info), transport));
}

namespace {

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

errors::Result<std::vector<std::shared_ptr<Task>>> getTasks(const std::shared_ptr<apiServerEndpoint>& transport,
                                                            const std::optional<TaskFilters>& filters) {
  return listAll<taskInfo>(*transport, tasksURL(*transport, filters),
                           [&transport](taskInfo&& info) -> std::shared_ptr<Task> {
                             return std::make_shared<task>(std::move(info), transport);
                           });
}

errors::Error eachTask(const std::shared_ptr<apiServerEndpoint>& transport, const std::optional<TaskFilters>& filters,
                       const Listed<Task>& each) {
  // One task object for the whole listing, each record moved into it in turn.
  task listed(taskInfo{}, transport);
  return forEachListed<listedTaskInfo>(*transport, tasksURL(*transport, filters), [&listed, &each](listedTaskInfo&& r) {
    listed.replaceRecord(std::move(r.info));
    each(listed);
  });
}

errors::Result<std::shared_ptr<Task>> createTask(const std::shared_ptr<apiServerEndpoint>& transport,
                                                 const NewTask& wanted) {
  // Alphabetical, as every object the platform is sent from a map.
  JSONObjectWriter body;
  body.text("app", wanted.appID);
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
  return std::shared_ptr<Task>(std::make_shared<task>(std::move(created), transport));
}

}  // namespace zv::tarnvale
