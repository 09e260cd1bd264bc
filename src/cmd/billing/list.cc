#include "cmd/kit/client.h"
#include "cmd/kit/error.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/records.h"
#include "lib/logging/logging.h"
#include "tarnvale/billing.h"

namespace zv::cmd::billing {

namespace {

// A listed group in the text and JSON forms; it points to the group, which outlives it.
Record billingGroupListInfoMessage(const tarnvale::BillingGroup* g) {
  Record r;
  r.jsonText = [g] { return marshalStringFields({{"id", g->GetID()}, {"name", g->GetName()}}); };
  r.text = [g] { return quotedFields({{"", g->GetID()}, {"", g->GetName()}}); };
  return r;
}

// The table form of the whole listing.
TableLayout billingInfoMessageList(const std::vector<std::shared_ptr<tarnvale::BillingGroup>>& groups) {
  TableLayout t{{"ID", "Name"}, {}};
  for (const auto& g : groups) t.rows.push_back({g->GetID(), g->GetName()});
  return t;
}

errors::Error mainBillingGroupsList() {
  auto client = newTarnValeClientOrPanic();
  logging::infof("Listing billing groups");
  auto groups = client->GetCurrentUser()->GetBillingGroups();
  // Unlike the other listings, a failure here ends the run at once.
  if (!groups) fatalIf(groups.error(), "Failed to retrieve billing groups.");
  const auto& listed = *groups;
  printList(
      listed.size(), [&listed](std::size_t i) { return billingGroupListInfoMessage(listed[i].get()); },
      [&listed] { return billingInfoMessageList(listed); });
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
