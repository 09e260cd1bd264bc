// The facade's upload operations: those of the current user, passed through.
#include "tarnvale/client.h"

namespace zv::tarnvale {

errors::Result<std::shared_ptr<Upload>> Client::GetUploadByID(const std::string& id) {
  return GetCurrentUser()->GetUploadByID(id);
}

errors::Result<std::vector<std::shared_ptr<Upload>>> Client::GetCurrentlyActiveUploads() {
  return GetCurrentUser()->GetCurrentlyActiveUploads();
}

CreateUploadRequestBuilder Client::GetUploadRequestBuilder() { return GetCurrentUser()->GetUploadRequestBuilder(); }

errors::Result<std::shared_ptr<Upload>> Client::InitUpload(const CreateUploadRequest& request) {
  return GetCurrentUser()->InitUpload(request);
}

}  // namespace zv::tarnvale
