// The facade's billing operations: those of the current user, passed through.
#include "tarnvale/client.h"

namespace zv::tarnvale {

errors::Result<std::shared_ptr<BillingGroup>> Client::GetBillingGroupByID(const std::string& id) {
  return GetCurrentUser()->GetBillingGroupByID(id);
}

errors::Result<std::vector<Invoice>> Client::GetInvoices() { return GetCurrentUser()->GetInvoices(); }

}  // namespace zv::tarnvale
