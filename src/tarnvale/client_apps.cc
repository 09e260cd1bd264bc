// The facade's app operations: those of the current user, passed through.
#include "tarnvale/client.h"

namespace zv::tarnvale {

errors::Result<std::shared_ptr<App>> Client::GetAppByID(const std::string& id) {
  return GetCurrentUser()->GetAppByID(id);
}

errors::Result<RawJSON> Client::ImportApp(const std::string& id, const RawJSON& raw) {
  return GetCurrentUser()->ImportApp(id, raw);
}

}  // namespace zv::tarnvale
