// The facade's project operations: those of the current user, passed through.
#include "tarnvale/client.h"
#include "tarnvale/retry.h"

namespace zv::tarnvale {

errors::Result<std::shared_ptr<Project>> Client::CreateProject(const Project& project) {
  return GetCurrentUser()->CreateProject(project);
}

errors::Result<std::shared_ptr<Project>> Client::GetProjectByID(const std::string& id) {
  return GetCurrentUser()->GetProjectByID(id);
}

errors::Result<std::shared_ptr<Project>> Client::InstantiateProject() { return GetCurrentUser()->InstantiateProject(); }

// Each call asks getUser again and wraps the answer in a new restUser; a failed request is
// returned as it came, before a transport is chosen.
errors::Result<std::shared_ptr<User>> restClient::freshUser() {
  auto info = getUser();
  if (!info) return info.error();
  std::shared_ptr<apiServerEndpoint> transport = transport_;
  // Wraps the local pointer, not transport_, so repeated calls don't stack one retry layer on
  // another; with MaxRetries 0 or 1 the user gets the bare transport.
  if (config_->MaxRetries > 1) transport = NewRetryHTTPClient(transport, *config_);
  return std::shared_ptr<User>(std::make_shared<restUser>(std::move(*info), std::move(transport)));
}

errors::Result<std::shared_ptr<Project>> restClient::InstantiateProject() {
  auto fresh = freshUser();
  if (!fresh) return fresh.error();
  return (*fresh)->InstantiateProject();
}

}  // namespace zv::tarnvale
