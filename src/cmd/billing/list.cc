#include "cmd/kit/client.h"
#include "cmd/kit/error.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "cmd/kit/records.h"
#include "lib/logging/logging.h"
#include "tarnvale/billing.h"

namespace zv::cmd::billing {

namespace {

// A listed group in every form; the table has no line under each row.
constexpr FieldList<tarnvale::BillingGroup, 2> kListedBillingGroupFields{{{
    {"id", "", "ID", [](const tarnvale::BillingGroup& g) -> std::string_view { return g.GetID(); }},
    {"name", "", "Name", [](const tarnvale::BillingGroup& g) -> std::string_view { return g.GetName(); }},
}}};

errors::Error mainBillingGroupsList() {
  auto client = newTarnValeClientOrPanic();
  logging::infof("Listing billing groups");
  ListPrinter out(kListedBillingGroupFields.table(false));
  errors::Error err = client->GetCurrentUser()->GetBillingGroups(
      [&out](const tarnvale::BillingGroup& g) { out.add(kListedBillingGroupFields, g); });
  // Unlike the other listings, a failure here ends the run at once.
  if (err) fatalIf(err, "Failed to retrieve billing groups.");
  out.print();
  return nullptr;
}

CommandRecord billingListRecord() {
  CommandRecord r;
  r.parent = "billing";
  r.use = "list";
  r.shortDesc = "List billing groups.";
  r.longDesc = "List all your billing groups, including groups which are pending or have been disabled.";
  r.kind = CommandKind::NoArgsLeaf;
  r.main = mainBillingGroupsList;
  return r;
}

const Registration registration(billingListRecord);

}  // namespace

}  // namespace zv::cmd::billing
