// The facade's task operations: those of the current user, passed through.
#include "tarnvale/client.h"

namespace zv::tarnvale {

// The current user is looked up on each call and not kept here, so the call goes to whatever
// GetCurrentUser returns at that moment.
errors::Result<std::shared_ptr<Task>> Client::GetTaskByID(const std::string& id) {
  return GetCurrentUser()->GetTaskByID(id);
}

// The four texts share one type, so the compiler would not notice two of them swapped: keep the
// order name, appID, projectID, description.
errors::Result<std::shared_ptr<Task>> Client::CreateTaskAndRun(const std::string& name, const std::string& appID,
                                                               const std::string& projectID,
                                                               const std::string& description, const RawJSON& inputs,
                                                               bool run) {
  return GetCurrentUser()->CreateTaskAndRun(name, appID, projectID, description, inputs, run);
}

// inputs and batchBy are both RawJSON, with the text batchInput between them; exchanging the two
// would still compile and pass each in the other's place.
errors::Result<std::shared_ptr<Task>> Client::CreateBatchTaskAndRun(const std::string& name, const std::string& appID,
                                                                    const std::string& projectID,
                                                                    const std::string& description,
                                                                    const RawJSON& inputs,
                                                                    const std::string& batchInput,
                                                                    const RawJSON& batchBy, bool run) {
  return GetCurrentUser()->CreateBatchTaskAndRun(name, appID, projectID, description, inputs, batchInput, batchBy, run);
}

}  // namespace zv::tarnvale
