/*
 * Fetches one billing group by ID and prints it in the selected output form. The check stores the
 * ID in the holder behind billingArgs(), the main function fetches the group, and the answer is
 * copied into a plain message whose record() supplies one renderer for each of JSON, text and
 * table.
 */
#include "cmd/billing/billing.h"
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/records.h"
#include "lib/logging/logging.h"
#include "tarnvale/billing.h"
#include "tarnvale/urls.h"

namespace zv::cmd::billing {

namespace {

struct billingInfoMessage {
  std::string ID;
  std::string Name;
  std::string Owner;
  std::string Type;
  bool Pending = false;
  bool Disabled = false;
  tarnvale::Price Balance;

  // Each renderer captures a copy of the message, not a pointer to it, so the Record stays usable
  // after the temporary it was made from is gone.
  Record record() const {
    Record r;
    r.jsonText = [m = *this] {
      json::ObjectWriter j(globals().debug ? 2 : -1);
      j.text("id", m.ID).text("name", m.Name);
      // JSON drops an empty owner or type altogether, while the text and table forms keep an empty
      // place for them so that later values do not shift.
      if (!m.Owner.empty()) j.text("owner", m.Owner);
      if (!m.Type.empty()) j.text("type", m.Type);
      j.boolean("pending", m.Pending).boolean("disabled", m.Disabled).raw("balance", m.Balance.JSON());
      return j.finish();
    };
    r.text = [m = *this] {
      // The labels are empty, so a reader can tell the values apart by position alone; changing
      // their order changes the output format.
      return quotedFields({{"", m.ID},
                           {"", m.Name},
                           {"", m.Owner},
                           {"", m.Type},
                           {"", m.Pending ? "true" : "false"},
                           {"", m.Disabled ? "true" : "false"},
                           {"", m.Balance.GetCurrency()},
                           {"", m.Balance.GetAmount()}});
    };
    r.table = [m = *this] {
      TableLayout t{{"ID", "Name", "Owner", "Type", "Pending", "Disabled", "Balance currency", "Balance amount"},
                    {{m.ID, m.Name, m.Owner, m.Type, m.Pending ? "true" : "false", m.Disabled ? "true" : "false",
                      m.Balance.GetCurrency(), m.Balance.GetAmount()}}};
      t.rowLines = true;
      return t;
    };
    return r;
  }
};

billingInfoMessage fromTarnValeBillingGroup(const tarnvale::BillingGroup& g) {
  // The values are matched to the members by position. The four leading strings and the two
  // booleans could be swapped without a compile error, so keep this list in step with the struct.
  return {g.GetID(), g.GetName(), g.GetOwner(), g.GetType(), g.IsPending(), g.IsDisabled(), g.GetBalance()};
}

errors::Error checkBillingGroupsGetSyntax(cli::Command& command, const cli::Args& args, const FlagSpecs&) {
  auto& a = billingArgs();
  a.groupID = positionalIDArgument(command, args, {});
  // An ID that cannot serve as a URL path segment is rejected here, before a client exists or a
  // request is made.
  if (auto segment = tarnvale::pathSegment(a.groupID); !segment) rejectArgument(errors::message(segment.error()));
  return nullptr;
}

errors::Error mainBillingGroupsGet() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = billingArgs().groupID;
  logging::infof("Getting billing group: '{}'", id);
  auto group = client->GetCurrentUser()->GetBillingGroupByID(id);
  if (!group) return reportFailure(group.error(), naming("Failed to retrieve billing group with ID", id));
  printMsg(fromTarnValeBillingGroup(**group).record());
  return nullptr;
}

CommandRecord billingGetRecord() {
  CommandRecord r;
  r.parent = "billing";
  r.use = "get <group_id>";
  r.shortDesc = "Get a single billing group.";
  r.longDesc = r.shortDesc;
  r.check = checkBillingGroupsGetSyntax;
  r.main = mainBillingGroupsGet;
  return r;
}

const Registration registration(billingGetRecord);

}  // namespace

}  // namespace zv::cmd::billing
