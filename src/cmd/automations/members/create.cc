/*
 * Adds a member to an automation with a chosen set of permissions. The check step fills the
 * members argument holder, then the main step fetches the automation, builds the member from the
 * holder and either prints it as a dry run or adds it and prints the service's answer.
 */
#include "cmd/automations/automations.h"
#include "cmd/automations/members/members.h"
#include "cmd/kit/client.h"
#include "cmd/kit/globals.h"
#include "cmd/kit/kit.h"

namespace zv::cmd::automations::members {

namespace {

errors::Error mainAutomationsMembersCreate() {
  auto client = newTarnValeClientOrPanic();
  auto automation = membersAutomation(*client);
  if (!automation) return automation.error();
  const auto& a = automationsMembersArgs();

  auto member = (*automation)->InstantiateMember();
  // All five names are written, the ones not granted as false. With only the write flag given,
  // read and write are true and copy, execute and admin are false, as the check always sets read.
  member->SetPermissions(std::make_shared<tarnvale::PermissionMap>(tarnvale::PermissionMap{
      {"read", a.read}, {"write", a.write}, {"copy", a.copy}, {"execute", a.execute}, {"admin", a.admin}}));
  member->SetID(a.memberID);
  member->SetType(a.memberType);
  // A dry run has already fetched the automation, so a wrong automation id fails here too; only
  // AddMember is left out.
  if (globals().dryRun) {
    printMsg(fromTarnValeAutomationMember(*member).record());
    return nullptr;
  }
  auto added = (*automation)->AddMember(*member);
  if (!added) return reportFailure(added.error(), "Failed to add member " + a.memberID + ".");
  printMsg(fromTarnValeAutomationMember(**added).record());
  return nullptr;
}

CommandRecord automationsMembersCreateRecord() {
  CommandRecord r;
  r.parent = "automations members";
  r.use = "create";
  r.shortDesc = "Add an existing member to the specified automation with appropriate permissions.";
  r.longDesc = std::string(r.shortDesc.view()) +
               " This request can only be successfully made by a user who has admin permissions in the project."
               "\n\nUsers may have the following permissions on the Platform:\n\n"
               "- Read\n- Write\n- Copy\n- Execute\n- Admin";
  r.check = membersCheck(MemberCheck::Create);
  r.main = mainAutomationsMembersCreate;
  return r;
}

const Registration registration(automationsMembersCreateRecord);

}  // namespace

}  // namespace zv::cmd::automations::members
