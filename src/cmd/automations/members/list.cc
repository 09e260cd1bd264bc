/*
 * Lists the members of one automation. After the automation is fetched, its members arrive one by
 * one in a callback, which converts each and adds it to a list printer.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/members/members.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"
#include "cmd/kit/listing.h"
#include "lib/logging/logging.h"

namespace zv::cmd::automations::members {

namespace {

errors::Error mainAutomationsMembersList() {
  auto client = newTarnValeClientOrPanic();
  const auto& id = automationsMembersArgs().automationID;
  logging::infof("Getting automation '{}'", id);
  auto automation = membersAutomation(*client);
  if (!automation) return automation.error();
  // An empty member list gives a table with headers and no rows; the rows come from the callback.
  ListPrinter out(automationsMembersInfoMessageList({}));
  errors::Error err = (*automation)->GetMembers([&out](const tarnvale::AutomationMember& member) {
    const automationsMembersInfoMessage m = fromTarnValeAutomationMember(member);
    Record r = m.record();
    // A table of one member has exactly one row, so front() is valid, and the cells keep the
    // column order of the full table. The closure refers to the local m and must not be called
    // after the callback returns.
    r.row = [&m] { return automationsMembersInfoMessageList({m}).rows.front(); };
    out.add(r);
  });
  if (err) return reportFailure(err, naming("Failed to retrieve members for automation", id));
  out.print();
  return nullptr;
}

CommandRecord automationsMembersListRecord() {
  CommandRecord r;
  r.parent = "automations members";
  r.use = "list";
  r.shortDesc = "List all automation members";
  r.longDesc = r.shortDesc;
  r.check = membersCheck(MemberCheck::List);
  return timedAs(r, "automation members list", mainAutomationsMembersList);
}

const Registration registration(automationsMembersListRecord);

}  // namespace

}  // namespace zv::cmd::automations::members
