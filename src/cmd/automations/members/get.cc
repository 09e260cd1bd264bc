/*
 * Shows one member of an automation with its permissions. The check step leaves the automation and
 * member ids in the shared holder, and two helpers turn them into objects in turn, the member
 * being looked up through the automation.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/members/members.h"
#include "cmd/kit/client.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::automations::members {

namespace {

errors::Error mainAutomationsMembersGet() {
  auto client = newTarnValeClientOrPanic();
  auto automation = membersAutomation(*client);
  if (!automation) return automation.error();
  auto member = membersMember(**automation, "Failed to retrieve member");
  // The helper has already reported the failure with both ids, so the error is passed on without a
  // second report.
  if (!member) return member.error();
  printMsg(fromTarnValeAutomationMember(**member).record());
  return nullptr;
}

CommandRecord automationsMembersGetRecord() {
  CommandRecord r;
  r.parent = "automations members";
  r.use = "get";
  r.shortDesc = "Get member permissions for a given automation.";
  r.longDesc = std::string(r.shortDesc.view()) +
               "\n\nUsers may have the following permissions on the Tarnvale Platform:\n\n"
               "- Read\n- Write\n- Copy\n- Execute\n- Admin\n\n"
               "Permissions are granted at the automation-level. You may, for instance, have admin permission in "
               "one automation, execute permission in another, and read-only permission in a third.";
  r.check = membersCheck(MemberCheck::Get);
  // The main step is handed to timedAs and not set on r. The record is moved from, so r must not
  // be used afterwards.
  return timedAs(r, "automation members get", mainAutomationsMembersGet);
}

const Registration registration(automationsMembersGetRecord);

}  // namespace

}  // namespace zv::cmd::automations::members
