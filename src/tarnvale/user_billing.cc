// The current user's billing operations.
#include "tarnvale/user.h"

namespace zv::tarnvale {

// Each group goes to the caller through the each callback, so only the error is returned.
errors::Error restUser::GetBillingGroups(const Listed<BillingGroup>& each) {
  return eachBillingGroup(transport_, each);
}

errors::Result<std::shared_ptr<BillingGroup>> restUser::GetBillingGroupByID(const std::string& id) {
  return getBillingGroupByID(transport_, id);
}

// The endpoint goes in by reference here, while the two billing group calls above hand over the
// shared pointer itself.
errors::Result<std::vector<Invoice>> restUser::GetInvoices() { return getInvoices(*transport_); }

}  // namespace zv::tarnvale
