// The current user's task operations.
#include "tarnvale/user.h"

namespace zv::tarnvale {

errors::Result<std::shared_ptr<Task>> restUser::GetTaskByID(const std::string& id) {
  return getTaskByID(transport_, id);
}

errors::Error restUser::GetTasks(const std::optional<TaskFilters>& filters, const Listed<Task>& each,
                                 TaskListFields fields) {
  // An empty optional is passed on as it is, so that no filters at all stays distinct from a set
  // of filters with nothing filled in.
  return eachTask(transport_, filters, each, fields);
}

errors::Result<std::shared_ptr<Task>> restUser::CreateTaskAndRun(const std::string& name, const std::string& appID,
                                                                 const std::string& projectID,
                                                                 const std::string& description, const RawJSON& inputs,
                                                                 bool run) {
  // Designated initializers must follow the order in which the fields are declared, so a new field
  // has to be added at its declared place. The batch fields are not named here and keep their
  // defaults.
  return createTask(transport_, {.name = name,
                                 .appID = appID,
                                 .projectID = projectID,
                                 .description = description,
                                 .inputs = inputs,
                                 .run = run});
}

errors::Result<std::shared_ptr<Task>> restUser::CreateBatchTaskAndRun(
    const std::string& name, const std::string& appID, const std::string& projectID, const std::string& description,
    const RawJSON& inputs, const std::string& batchInput, const RawJSON& batchBy, bool run) {
  // The same createTask call as for a plain task, with batchInput and batchBy filled in as well.
  // They stand between inputs and run because of the declaration order, and run is passed on
  // unchanged.
  return createTask(transport_, {.name = name,
                                 .appID = appID,
                                 .projectID = projectID,
                                 .description = description,
                                 .inputs = inputs,
                                 .batchInput = batchInput,
                                 .batchBy = batchBy,
                                 .run = run});
}

}  // namespace zv::tarnvale
