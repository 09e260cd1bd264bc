/*
 * Registers the billing command group and owns the argument holder, created on first use, through
 * which a check passes values to its main function.
 */
#include "cmd/billing/billing.h"

#include "cmd/kit/group.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::billing {

billingArgsHolder& billingArgs() {
  static billingArgsHolder holder;
  return holder;
}

namespace {

CommandRecord billingRecord() { return groupRecord("billing", "Obtain information about available billing groups."); }

const Registration registration(billingRecord);

}  // namespace

}  // namespace zv::cmd::billing
