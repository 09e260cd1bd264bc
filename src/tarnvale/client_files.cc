// The facade's file operations: those of the current user, passed through.
#include "tarnvale/client.h"

namespace zv::tarnvale {

errors::Result<std::shared_ptr<File>> Client::GetFileByID(const std::string& id) {
  return GetCurrentUser()->GetFileByID(id);
}

}  // namespace zv::tarnvale
