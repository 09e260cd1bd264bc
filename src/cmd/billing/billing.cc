#include "cmd/billing/billing.h"

#include "cmd/kit/kit.h"

namespace zv::cmd::billing {

billingArgsHolder& billingArgs() {
  static billingArgsHolder holder;
  return holder;
}

namespace {

CommandRecord billingRecord() {
  CommandRecord r;
  r.use = "billing";
  r.shortDesc = "Obtain information about available billing groups.";
  r.longDesc = r.shortDesc;
  r.kind = CommandKind::Group;
  return r;
}

const Registration registration(billingRecord);

}  // namespace

}  // namespace zv::cmd::billing
